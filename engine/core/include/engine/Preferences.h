#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <memory>

#include "engine/Error.h"

namespace Engine {

// Writing the preferences file failed; the value stays set in memory for this run.
class PreferencesError : public EngineError {
public:
    using EngineError::EngineError;
};

// The persisted key-value store of the application: whole numbers and texts by key, kept in a JSON
// file. Every change is written at once, to a temporary file that then replaces the old one, so a
// crash leaves either the old or the new file, never a damaged one. Main thread only.
class Preferences {
public:
    static constexpr std::string_view FILE_NAME = "preferences.json";

    // Reads the file when it exists, after removing the temporaries a killed process left beside
    // it. A file that cannot be read as preferences is logged as a warning, kept aside as
    // FILE.damaged (the warning says so when that fails), and the store starts empty.
    explicit Preferences(std::filesystem::path file);
    ~Preferences();
    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The preferences of the running loop: <private folder>/preferences.json, read on first use.
    static Preferences& Current();

    // The value under the key; the fallback (0, "") when absent or of the other kind (a whole
    // number beyond int included). Keys and texts are UTF-8: bytes that are not become U+FFFD.
    int GetInt(std::string_view key, int fallback = 0) const;
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    bool HasKey(std::string_view key) const;

    // Set and written at once; throw PreferencesError when the file cannot be written.
    void SetInt(std::string_view key, int value);
    void SetString(std::string_view key, std::string_view value);
    void DeleteKey(std::string_view key);

    // Every key with its value as JSON text ("1", "\"abc\""), one "key = value" line each, sorted.
    std::string Describe() const;
    const std::filesystem::path& File() const { return _file; }

private:
    void Write() const;
    struct Values;
    std::filesystem::path _file;
    std::unique_ptr<Values> _values;
};

} // namespace Engine
