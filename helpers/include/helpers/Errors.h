#pragma once

#include <stdexcept>

namespace Corvane::Helpers {

// A text or a pattern that is not in the form asked for (a bad date pattern, a text that is not a duration).
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Corvane::Helpers
