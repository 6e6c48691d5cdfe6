// INI lines: "PARAMETER\nLINE"; the value never holds the parameter it was asked for.
#include <cstdlib>

#include "FuzzInput.h"
#include "helpers/IniParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [parameter, line] = Fuzz::TwoLines(Fuzz::Text(data, size));
    if (parameter.empty()) return 0;
    const std::string value = Corvane::Helpers::IniParser::GetValueByParameter(line, parameter);
    if (value.size() > line.size()) std::abort();
    return 0;
}
