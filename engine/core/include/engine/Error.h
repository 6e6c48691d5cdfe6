#pragma once

#include <stdexcept>

namespace Engine {

// Base of the errors the engine's services raise (layouts, commands, preferences, images, XML,
// SOAP, the album and the share sheet), so a caller can catch the engine's failures apart from the
// storage engine's and the application's. Misuse of an interface (a wrong argument, a call at the
// wrong time) stays a std::logic_error or std::invalid_argument.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace Engine
