/*
 * Holds the loaded configuration in _dbData, edits and saves one database's entry, and publishes a
 * chosen entry to the static ActiveDB fields before calling Main::Init. One index selects the same
 * database in Dbs, Passwords and DbEncryptedList, so the three must stay equally long. Passwords
 * are kept there as hex text and decoded on request. A bad index or bad hex throws, while an
 * unknown database name is only logged.
 */
#include "storage/DbManager.h"

#include <algorithm>
#include <cstdio>

#include "FileIo.h"
#include "Text.h"
#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "storage/ActiveDB.h"
#include "storage/BaseObject.h"
#include "storage/Errors.h"
#include "storage/Main.h"

namespace Corvane::Tabula {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DIVISION_SLASH = "\u2215";

// The UTF-16 code units of a UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<char16_t> Utf16Units(std::string_view text) {
    std::vector<char16_t> units;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length: 0xC3 shifted right by 5 is 6,
        // so two bytes. A continuation byte such as 0x80 matches no pattern and gets 0, which
        // makes it invalid below.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                     : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F
                                           : length == 3 ? lead & 0x0F : lead & 0x07;
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            units.push_back(lead);
            // Only the lead byte is consumed, so decoding resumes at the very next one: the bytes
            // C3 41 become the units 00C3 and 0041.
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction, whose top bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Rejects negative and too large indexes with the storage layer's own exception, before a caller
// indexes a list or changes anything.
std::size_t CheckedIndex(int index, std::size_t count) {
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        throw Data::IndexOutOfRangeError("No database at index " + std::to_string(index));
    }
    return static_cast<std::size_t>(index);
}

} // namespace

std::string NormalizeDateFormat(std::string_view format) {
    std::string result(format);
    for (std::size_t at = result.find(DIVISION_SLASH); at != std::string::npos;
         at = result.find(DIVISION_SLASH, at + 1)) {
        // The replacement is a single byte, so searching on from at + 1 starts right behind it.
        result.replace(at, DIVISION_SLASH.size(), "/");
    }
    return result;
}

// Loading comes first because the database path is built from the loaded DbName. _db is assigned
// only when that name is non-empty and leads to an existing regular file; the error_code overload
// makes a failed lookup count as absent instead of throwing.
DbManager::DbManager() {
    Load();
    const fs::path installed = Engine::Folders::Installation() / _dbData.DbName;
    std::error_code error;
    if (!_dbData.DbName.empty() && fs::is_regular_file(installed, error)) {
        _db = std::make_shared<Data::DB>(installed.string(), std::nullopt);
    }
}

fs::path DbManager::ConfigPath() {
    return Engine::Folders::Installation() / CONFIG_FILE_NAME;
}

// A file that can't be read leads to defaults held in memory, with nothing written to disk. A file
// that is read but malformed throws instead, so its content isn't silently replaced by defaults.
void DbManager::Load() {
    const fs::path path = ConfigPath();
    std::string error;
    const std::optional<std::string> content = ReadWholeFile(path, error);
    if (!content) {
        Engine::Log::Info("File not found " + error);
        Engine::Log::Info("File not exists in path ");
        Engine::Log::Info("Create default config data");
        CreateDefaultConfigData();
        return;
    }
    try {
        _dbData = DeserializeDbData(*content);
    } catch (const ConfigError& invalid) {
        throw ConfigError("Invalid configuration file " + path.string() + ": " + invalid.what());
    }
}

void DbManager::ReadConfigFile(const std::vector<std::uint8_t>& bytes) {
    try {
        // The view borrows the caller's bytes for the duration of the call. If parsing throws, the
        // assignment never happens and _dbData keeps its former content.
        _dbData = DeserializeDbData(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const ConfigError& invalid) {
        throw ConfigError(std::string("Invalid configuration: ") + invalid.what());
    }
}

// Unlike Load, an unreadable file is an error here and no defaults are created.
void DbManager::ReadConfigFile(const fs::path& path) {
    std::string error;
    const std::optional<std::string> content = ReadWholeFile(path, error);
    if (!content) {
        throw ConfigError("Invalid configuration file " + path.string() + ": " + error);
    }
    try {
        _dbData = DeserializeDbData(*content);
    } catch (const ConfigError& invalid) {
        throw ConfigError("Invalid configuration file " + path.string() + ": " + invalid.what());
    }
}

void DbManager::CreateDefaultConfigData() {
    _dbData = DbData("Data.db", 100, "", Engine::Folders::Installation().string(), false, "");
    // The constructor already listed Data.db in Dbs; these two entries bring the parallel lists to
    // the same length of one.
    _dbData.Passwords.push_back({"", ""});
    _dbData.DbEncryptedList.push_back(false);
}

// Decodes the first entry of the pair, the current password; an empty entry gives empty text.
// Stored text that isn't valid hex throws ArgumentError here, since loading checks only the number
// of entries in the pair.
std::string DbManager::ActivePassword(int index) const {
    return ConvertHexToString(_dbData.Passwords.at(CheckedIndex(index, _dbData.Passwords.size()))[0]);
}

// Writes each UTF-16 unit in lower-case hex with at least two digits, so "Ab" becomes "4162" and a
// tab becomes "09".
std::string DbManager::ConvertStringToHex(std::string_view text) {
    std::string hex;
    char digits[8];
    for (char16_t unit : Utf16Units(text)) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(unit));
        hex += digits;
    }
    return hex;
}

// Reads two digits per unit: "4162" gives the units 0x41 and 0x62. Upper and lower case digits are
// both accepted.
std::string DbManager::ConvertHexToString(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        throw Data::ArgumentError("The hex text has an odd number of digits");
    }
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            throw Data::ArgumentError("The hex text holds a character that is not a hex digit");
        }
        text += Data::Text::FromUtf16Unit(static_cast<char16_t>(high * 16 + low));
    }
    return text;
}

void DbManager::Update(int index, bool encrypted, const std::array<std::string, 2>& password,
                       int paginationSize, const std::string& classPath,
                       const std::string& dateTimeFormat) {
    // Checked before the first assignment, so a bad index leaves the configuration untouched.
    const std::size_t at = CheckedIndex(index, _dbData.Dbs.size());
    // The edited database also becomes the configured one, which InitializeDatabase looks up at
    // the next start.
    _dbData.DbName = _dbData.Dbs[at];
    _dbData.PaginationSize = paginationSize;
    _dbData.ClassPath = classPath;
    _dbData.DateTimeFormat = NormalizeDateFormat(dateTimeFormat);
    std::array<std::string, 2>& pair = _dbData.Passwords.at(at);
    if (encrypted) {
        if (password[0].empty()) {
            Engine::Log::Error("Encryption requires password.");
            return;
        }
        // A file that never had a key gets the new one in both entries: nothing to change from.
        const bool neverEncrypted = pair[1].empty();
        // The first entry has to be written first, because the next line may copy it. For an entry
        // without a key, "ab" gives 6162 twice; a later change with {"cd", "ab"} gives 6364 and
        // 6162.
        pair[0] = ConvertStringToHex(password[0]);
        pair[1] = neverEncrypted ? pair[0] : ConvertStringToHex(password[1]);
        _dbData.DbEncryptedList.at(at) = true;
    } else {
        _dbData.DbEncryptedList.at(at) = false;
        // Clearing both entries makes a later encryption count as the first one again.
        pair = {"", ""};
    }
    Save();
}

void DbManager::Save() const {
    const fs::path path = ConfigPath();
    try {
        // The file carries the password entries, so it is given read and write permission for its
        // owner only.
        Engine::WriteFileAtomically(path, SerializeDbData(_dbData),
                            fs::perms::owner_read | fs::perms::owner_write);
    } catch (const fs::filesystem_error& error) {
        throw ConfigError("Can't save configuration file " + path.string() + ": " +
                          error.code().message());
    }
}

// Accepts a name without its ending: "sales" is looked up as "sales.db". The match against Dbs is
// exact, and an unlisted name leaves ActiveDB as it was. A switch changes only ActiveDB; _dbData
// and the saved configuration keep their DbName.
void DbManager::SwitchDatabase(std::string newDbName) {
    static constexpr std::array<std::string_view, 4> ENDINGS = {".db", ".sqlite", ".db3", ".sqlite3"};
    const bool hasEnding = std::any_of(ENDINGS.begin(), ENDINGS.end(), [&](std::string_view ending) {
        return newDbName.find(ending) != std::string::npos;
    });
    if (!hasEnding) {
        newDbName += ".db";
    }
    const auto& dbs = _dbData.Dbs;
    const auto found = std::find(dbs.begin(), dbs.end(), newDbName);
    if (found == dbs.end()) {
        Engine::Log::Error("No Database found with name: " + newDbName);
        return;
    }
    const auto at = static_cast<std::size_t>(found - dbs.begin());
    Data::ActiveDB::DBName = dbs[at];
    // The passwords are handed over in their stored hex form, as InitializeDatabase does. They and
    // the flag must be in place before Main::Init runs.
    Data::ActiveDB::dbPasswords = {_dbData.Passwords[at][0], _dbData.Passwords[at][1]};
    Data::ActiveDB::encrypted = _dbData.DbEncryptedList[at];
    Main::Init();
}

// Counts the tables listed in sqlite_master, leaving out sqlite_sequence, which SQLite creates
// itself for AUTOINCREMENT columns. It needs _db to be set, which the constructor does only when
// the database file exists.
int DbManager::TableNumber() {
    Data::ConnectionScope connection(_db);
    const Data::MDDataRowPtr row = _db->GetDataRow(
        "SELECT count (name) AS 'TableNumber' FROM sqlite_master WHERE type = 'table' AND "
        "tbl_name != 'sqlite_sequence'");
    connection.Close();
    std::int32_t count = 0;
    // Goes through text, so the conversion to a number is left to GetDbValue; count starts at
    // zero.
    Data::DB::GetDbValue(Data::DbValue(row->Item("TableNumber").ToText()), count);
    return count;
}

} // namespace Corvane::Tabula
