#pragma once

#include "support/TempFolder.h"

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace StorageTest {

using TestSupport::TempFolder;

// Runs a test body and returns the message of the exception of type E it throws ("" when none).
template <typename E, typename F>
std::string MessageOf(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

} // namespace StorageTest
