/*
 * Turns a passphrase and a database file's salt into the key text given to SQLCipher. DB::Open
 * first calls RequireCipher, then gets the salt from ReadHeader, or from RandomSalt for a new
 * file, derives the text with RawKey and hands it to PresentKey. The derived text is a secret its
 * holder clears with Wipe.
 */
#include "Cipher.h"

#include <cstring>
#include <fstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "Sqlite.h"
#include "storage/Errors.h"

namespace Corvane::Tabula::Data::Cipher {

namespace {

constexpr char PLAIN_HEADER[] = "SQLite format 3"; // followed by its NUL: 16 bytes

bool LinkedSqliteHasCipher() {
    std::string error;
    Sqlite::ConnectionHandle handle = Sqlite::OpenFile(":memory:", true, error);
    if (!handle) {
        return false;
    }
    Sqlite::StatementHandle statement;
    if (Sqlite::Prepare(handle.get(), "PRAGMA cipher_version", statement, error) != SQLITE_OK ||
        !statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return false;
    }
    const unsigned char* version = sqlite3_column_text(statement.get(), 0);
    return version != nullptr && version[0] != '\0';
}

// High half of the byte first: 0x5A becomes "5a".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(DIGITS[bytes[i] >> 4]);
        text.push_back(DIGITS[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

void RequireCipher() {
    // Probed once per process; later calls reuse the answer, also a negative one.
    static const bool available = LinkedSqliteHasCipher();
    if (!available) {
        throw DbError("Error with database key: the linked SQLite has no encryption support!");
    }
}

std::optional<Salt> ReadHeader(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Salt header{};
    // A read that ends before 16 bytes fails the stream, so a partial header is not returned.
    if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) {
        return std::nullopt;
    }
    return header;
}

bool IsPlainHeader(const Salt& header) {
    return std::memcmp(header.data(), PLAIN_HEADER, SALT_SIZE) == 0;
}

Salt RandomSalt() {
    Salt salt{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) {
        throw DbError("Error with database key: no random source for the salt!");
    }
    return salt;
}

std::string RawKey(const std::string& passphrase, const Salt& salt) {
    std::array<std::uint8_t, KEY_SIZE> key{};
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.data(), static_cast<int>(passphrase.size()), salt.data(),
                               static_cast<int>(salt.size()), KDF_ITERATIONS,
                               static_cast<int>(key.size()), key.data()) != 1) {
        throw DbError("Error with database key: key derivation failed!");
    }
    // 2 + 64 + 32 + 1 = 99 characters.
    std::string raw = "x'" + Hex(key.data(), key.size()) + Hex(salt.data(), salt.size()) + "'";
    OPENSSL_cleanse(key.data(), key.size());
    return raw;
}

void Wipe(std::string& secret) noexcept {
    if (!secret.empty()) {
        // Clearing alone would leave the characters in memory, and a plain memset could be
        // optimized away.
        OPENSSL_cleanse(secret.data(), secret.size());
    }
    secret.clear();
}

void PresentKey(sqlite3* handle, const std::string& keyText) {
    const int length = static_cast<int>(keyText.size());
    // Success does not prove the key right: SQLCipher tests it at the first read of the file.
    if (sqlite3_key(handle, keyText.data(), length) != SQLITE_OK) {
        sqlite3_rekey(handle, keyText.data(), length);
    }
}

} // namespace Corvane::Tabula::Data::Cipher
