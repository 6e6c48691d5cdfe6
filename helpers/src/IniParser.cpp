/*
 * Returns a line with every occurrence of a parameter cut out, or an empty string when the
 * parameter does not occur in it.
 */
#include "helpers/IniParser.h"

#include "helpers/Debug.h"

#include <stdexcept>

namespace Corvane::Helpers {

std::string IniParser::GetValueByParameter(std::string_view line, std::string_view parameter) {
    // An empty parameter would match without advancing the position, and the loop below would
    // never end.
    if (parameter.empty()) {
        throw std::invalid_argument("GetValueByParameter: the parameter is empty.");
    }
    if (line.find(parameter) == std::string_view::npos) {
        return {};
    }
    std::string value;
    std::size_t position = 0;
    for (std::size_t found = line.find(parameter); found != std::string_view::npos;
         found = line.find(parameter, position)) {
        // For "k=1k=2" and "k=", the pieces "", "1" and "2" join to "12".
        value += line.substr(position, found - position);
        position = found + parameter.size();
    }
    value += line.substr(position);
    if (Debug::IsDebug()) {
        Debug::Info("PARAMETER " + std::string(parameter) + "----> " + value);
    }
    return value;
}

} // namespace Corvane::Helpers
