/*
 * Keeps text and integer preferences in memory as one JSON object, and in a file. The constructor
 * loads the file, the getters read only the copy in memory, and each change rewrites the whole
 * file through Write. Keys and text values pass through AsUtf8 first, since dumping JSON throws on
 * invalid UTF-8. A file that cannot be used is renamed where possible, so that the next write does
 * not replace its contents.
 */
#include "engine/Preferences.h"

#include <cstdint>
#include <limits>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/Files.h"
#include "engine/Folders.h"
#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Platform.h"

namespace Engine {

struct Preferences::Values {
    nlohmann::json json = nlohmann::json::object();
};

namespace {

// JSON holds only UTF-8: bytes that are not are kept as U+FFFD, as a platform string holds them.
std::string AsUtf8(std::string_view text) {
    const std::string quoted =
        nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Dumping has put U+FFFD in place of bad bytes; parsing the result undoes the quotes and
    // escapes.
    return nlohmann::json::parse(quoted).get<std::string>();
}

bool IsPreferenceValue(const nlohmann::json& value) {
    return value.is_string() || value.is_number_integer();
}

} // namespace

Preferences::Preferences(std::filesystem::path file) : _file(std::move(file)), _values(std::make_unique<Values>()) {
    RemoveStaleTemporaries(_file);
    std::error_code error;
    // With no file yet, the empty object made by Values stays.
    if (!std::filesystem::exists(_file, error)) return;
    std::ifstream in(_file, std::ios::binary);
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    bool usable = in.good() || in.eof();
    usable = usable && !json.is_discarded() && json.is_object();
    if (usable) {
        // One value of another type, such as 1.5, true or null, makes the whole file unusable.
        for (const auto& [key, value] : json.items()) usable = usable && IsPreferenceValue(value);
    }
    if (!usable) {
        auto aside = _file;
        aside += ".damaged";
        std::filesystem::rename(_file, aside, error);
        if (error) {
            Log::Warning("The preferences file " + _file.string() + " is damaged and could not be kept as " +
                         aside.string() + " (" + error.message() + "); the preferences start empty");
        } else {
            Log::Warning("The preferences file " + _file.string() + " is damaged; it was kept as " + aside.string() +
                         " and the preferences start empty");
        }
        return;
    }
    _values->json = std::move(json);
}

Preferences::~Preferences() = default;

Preferences& Preferences::Current() {
    Platform& platform = FrameLoop::Current().Services();
    if (!platform.preferences) {
        platform.preferences = std::make_unique<Preferences>(Folders::Private() / std::string(FILE_NAME));
    }
    return *platform.preferences;
}

int Preferences::GetInt(std::string_view key, int fallback) const {
    auto found = _values->json.find(AsUtf8(key));
    if (found == _values->json.end() || !found->is_number_integer()) return fallback;
    // A whole number beyond int (a file edited by hand) is not an int preference.
    if (found->is_number_unsigned()) {
        // The parser stores non-negative whole numbers as unsigned and negative ones as signed,
        // while SetInt stores signed ones, so both forms occur. 2147483648 in the file is one
        // above the largest int and gives the fallback.
        const auto value = found->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(value) : fallback;
    }
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return fallback;
    return static_cast<int>(value);
}

std::string Preferences::GetString(std::string_view key, std::string_view fallback) const {
    auto found = _values->json.find(AsUtf8(key));
    if (found == _values->json.end() || !found->is_string()) return std::string(fallback);
    return found->get<std::string>();
}

bool Preferences::HasKey(std::string_view key) const { return _values->json.contains(AsUtf8(key)); }

void Preferences::SetInt(std::string_view key, int value) {
    // Memory changes first: when Write throws, this object still returns the new value.
    _values->json[AsUtf8(key)] = value;
    Write();
}

void Preferences::SetString(std::string_view key, std::string_view value) {
    _values->json[AsUtf8(key)] = AsUtf8(value);
    Write();
}

void Preferences::DeleteKey(std::string_view key) {
    // Removing an absent key leaves the file untouched.
    if (_values->json.erase(AsUtf8(key)) > 0) Write();
}

std::string Preferences::Describe() const {
    std::ostringstream out;
    // Keys come out sorted, and dump puts quotes around text, which tells "5" from 5.
    for (const auto& [key, value] : _values->json.items()) out << key << " = " << value.dump() << '\n';
    return out.str();
}

void Preferences::Write() const {
    std::error_code error;
    std::filesystem::create_directories(_file.parent_path(), error);
    try {
        WriteFileAtomically(_file, _values->json.dump(2) + "\n",
                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    } catch (const std::filesystem::filesystem_error& failure) {
        throw PreferencesError("Cannot write " + _file.string() + ": " + failure.code().message());
    }
}

} // namespace Engine
