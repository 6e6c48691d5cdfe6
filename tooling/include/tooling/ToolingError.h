#pragma once

#include <stdexcept>
#include <string>

namespace Corvane::Tabula {

// Raised by the schema tooling for a request it refuses or cannot carry out; the message says why.
class ToolingError : public std::runtime_error {
public:
    explicit ToolingError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Corvane::Tabula
