#pragma once

#include <stdexcept>

namespace TavoLark {

// Base of the errors the services raise of their own (a thumbnail that cannot be written, ...).
// Errors of the layers below pass through as they are: Engine::EngineError (SOAP, XML, images) and
// the storage engine's StorageError.
class ServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace TavoLark
