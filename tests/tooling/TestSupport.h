#pragma once

#include "support/Command.h"
#include "support/Errors.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace ToolingTest {

using TestSupport::CommandResult;
using TestSupport::MessageOf;
using TestSupport::Quoted;
using TestSupport::ReadFile;
using TestSupport::RunCommand;
using TestSupport::Sqlite3;
using TestSupport::TempFolder;
using TestSupport::WriteFile;

} // namespace ToolingTest
