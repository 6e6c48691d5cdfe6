#pragma once

#include <string>

#include "storage/Errors.h"

namespace Corvane::Tabula {

// Raised by the schema tooling for a request it refuses or cannot carry out; the message says why.
// A storage engine error like the others, so callers can catch them all as Data::StorageError.
class ToolingError : public Data::StorageError {
public:
    explicit ToolingError(const std::string& message) : Data::StorageError(message) {}
};

} // namespace Corvane::Tabula
