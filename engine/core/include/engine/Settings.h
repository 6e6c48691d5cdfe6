#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace Engine {

// The installation's settings: one JSON object of named values (texts, numbers, flags), read from
// "settings.json" in the installation folder or from a file the program is given. Values the
// application leaves to the installation (server addresses, the device locale, time-outs) live here
// so that tests and the demo can point them at 127.0.0.1. Read on the main thread at start-up.
class Settings {
public:
    static constexpr std::string_view FILE_NAME = "settings.json";

    // Replaces every value with those of the file. Throws std::runtime_error naming the file when it
    // cannot be read or is not a JSON object.
    static void Load(const std::filesystem::path& file);
    static void Clear();

    static bool Has(std::string_view key);
    // The text under the key, or the fallback when absent; a number is given in its JSON text.
    static std::string Text(std::string_view key, std::string_view fallback = "");
    // The number under the key, or the fallback when absent or not a number.
    static double Number(std::string_view key, double fallback);
    // The flag (JSON true or false) under the key, or the fallback when absent. Throws
    // std::runtime_error naming the key when the value is not true or false.
    static bool Flag(std::string_view key, bool fallback);

    static void SetText(std::string_view key, std::string_view value);
    static void SetNumber(std::string_view key, double value);
    static void SetFlag(std::string_view key, bool value);
};

} // namespace Engine
