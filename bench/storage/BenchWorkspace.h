#pragma once

// What the storage benchmarks share: a fresh installation and private folder started the way the
// application starts, and SQLCipher's raw-key form of the benchmark key for a peer's connection.

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/Folders.h"
#include "storage/ActiveDB.h"
#include "storage/DbData.h"
#include "storage/DbInitializer.h"
#include "storage/DbManager.h"

namespace BenchSupport {

namespace fs = std::filesystem;

inline const std::string KEY_HEX = Corvane::Tabula::DbManager::ConvertStringToHex("bench key");

// A fresh installation (the shipped database, a configuration) and private folder, activated the
// way the application starts: the working copy is in place (encrypted when asked) and closed.
class Workspace {
public:
    explicit Workspace(bool encrypted) {
        std::random_device seed;
        _root = fs::temp_directory_path() / ("storage-bench-" + std::to_string(seed()));
        fs::create_directories(_root / "install");
        fs::create_directories(_root / "private");
        fs::copy_file(fs::path(TAVOLARK_BINARY_DIR) / "assets/Data.db", _root / "install/Data.db");
        Corvane::Tabula::DbData config("Data.db", 100, "", "", false, "dd/MM/yyyy");
        config.Passwords = {encrypted ? std::array<std::string, 2>{KEY_HEX, KEY_HEX}
                                      : std::array<std::string, 2>{"", ""}};
        config.DbEncryptedList = {encrypted};
        std::ofstream(_root / "install/dbConfing.config") << Corvane::Tabula::SerializeDbData(config);
        Engine::Folders::SetInstallation(_root / "install");
        Engine::Folders::SetPrivate(_root / "private");
        Corvane::Tabula::Data::ActiveDB::Reset();
        Corvane::Tabula::InitializeDatabase();
        if (!Corvane::Tabula::Data::ActiveDB::DbAvailable) {
            throw std::runtime_error("the database did not start");
        }
    }
    ~Workspace() {
        Corvane::Tabula::Data::ActiveDB::Reset();
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    fs::path Installation() const { return _root / "install"; }
    fs::path WorkingCopy() const { return _root / "private/Data.db"; }

private:
    fs::path _root;
};

// SQLCipher 3's key derivation (PBKDF2-HMAC-SHA1, 64,000 rounds, 32 bytes) of the benchmark key
// under the salt of the file at `path`, in the raw-key form x'KEY SALT' that sqlite3_key takes.
inline std::string RawKeyOf(const fs::path& path) {
    constexpr int KDF_ITERATIONS = 64'000;
    constexpr int KEY_SIZE = 32;
    constexpr int SALT_SIZE = 16;
    std::ifstream file(path, std::ios::binary);
    unsigned char salt[SALT_SIZE];
    file.read(reinterpret_cast<char*>(salt), SALT_SIZE);
    unsigned char key[KEY_SIZE];
    PKCS5_PBKDF2_HMAC_SHA1(KEY_HEX.data(), static_cast<int>(KEY_HEX.size()), salt, SALT_SIZE, KDF_ITERATIONS,
                           KEY_SIZE, key);
    const auto hex = [](const unsigned char* bytes, int count) {
        static const char* digits = "0123456789ABCDEF";
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += digits[bytes[i] >> 4];
            text += digits[bytes[i] & 0xF];
        }
        return text;
    };
    return "x'" + hex(key, KEY_SIZE) + hex(salt, SALT_SIZE) + "'";
}

// Opens the file read-write, keyed with `rawKey` unless it is empty.
inline sqlite3* OpenPeer(const fs::path& path, const std::string& rawKey) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
    }
    if (!rawKey.empty()) {
        sqlite3_key(db, rawKey.data(), static_cast<int>(rawKey.size()));
    }
    return db;
}

} // namespace BenchSupport
