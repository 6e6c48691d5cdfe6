#pragma once

#include <string>
#include <string_view>

namespace Corvane::Helpers {

// One value out of one line of a key=value file.
class IniParser {
public:
    IniParser() = delete;

    // `parameter` is the key with its "=" ("code="). When the line contains it anywhere, the value is
    // the line with every occurrence of the key removed, untrimmed ("barcode=7" asked for "code="
    // gives "bar7"); otherwise "". With Debug::IsDebug() on, a found key logs
    // "PARAMETER " + parameter + "----> " + value. An empty `parameter` is std::invalid_argument.
    static std::string GetValueByParameter(std::string_view line, std::string_view parameter);
};

} // namespace Corvane::Helpers
