#pragma once

#include <exception>

namespace Engine::Detail {

// Logs an error that escaped a routine or a component's method, at error level.
void LogEscapedError(std::exception_ptr error);

// Runs `call`, logging anything it throws.
template <class Call>
void Guarded(Call&& call) noexcept {
    try {
        call();
    } catch (...) {
        LogEscapedError(std::current_exception());
    }
}

} // namespace Engine::Detail
