#pragma once

// Internal: SQLCipher keys. A key text (passphrase) is turned once into SQLCipher's raw-key form
// with the file's salt, "x'<64 hex key><32 hex salt>'": the same encryption SQLCipher derives from
// the passphrase itself (PBKDF2-HMAC-SHA1, 64000 rounds, 32-byte key, the file's 16-byte salt), so
// the file still opens with PRAGMA key='<passphrase>', but without paying the derivation per open.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <sqlcipher/sqlite3.h>

namespace Corvane::Tabula::Data::Cipher {

inline constexpr int KDF_ITERATIONS = 64000;
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t SALT_SIZE = 16;

using Salt = std::array<std::uint8_t, SALT_SIZE>;

// Throws DbError when the linked SQLite has no cipher (PRAGMA cipher_version gives nothing).
void RequireCipher();

// The first 16 bytes of the file: absent when the file is missing or shorter.
std::optional<Salt> ReadHeader(const std::string& path);
// True for the header of a plain (never encrypted) SQLite file.
bool IsPlainHeader(const Salt& header);
Salt RandomSalt();

// The raw-key form of the passphrase under the salt.
std::string RawKey(const std::string& passphrase, const Salt& salt);

// Overwrites the text's characters before it is dropped.
void Wipe(std::string& secret) noexcept;

// Presents a key text on an open connection: sqlite3_key, and sqlite3_rekey when that fails.
void PresentKey(sqlite3* handle, const std::string& keyText);

} // namespace Corvane::Tabula::Data::Cipher
