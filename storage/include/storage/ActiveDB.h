#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "engine/Log.h"
#include "storage/DB.h"

namespace Corvane::Tabula::Data {

// The active database of the application: set at start-up, read by every database user and by the
// value conversion (DateTimeFormat). Main thread only.
struct ActiveDB {
    using PasswordPair = std::array<std::optional<std::string>, 2>;

    // When true, activation logs "Initialize database". The engine's debug switch.
    static inline bool& isDebug = Engine::Log::DebugSwitch();
    // True once activation succeeded.
    static inline bool DbAvailable = false;
    // True once the working copy is known to be in place; never cleared within a run.
    static inline bool SetupOk = false;
    // The application's database object; null until activation.
    static inline std::shared_ptr<DB> Db;
    // File name of the active database, from the configuration.
    static inline std::string DBName;
    // Full path of the working copy, set after a copy from the installation folder.
    static inline std::string dbPath;
    // Date format for SQL literals and for reading dates back ("" when not configured).
    static inline std::string DateTimeFormat;
    static inline bool encrypted = false;
    // The key pair of the active database: [0] the key it is to have, [1] the one it had.
    static inline PasswordPair dbPasswords;

    // Where the working copy lives: the private folder + "/".
    static std::string LocalFolder();
    // Back to the state at program start (for tests and a fresh activation); the debug switch,
    // which is the program's, stays as it is.
    static void Reset();
};

} // namespace Corvane::Tabula::Data
