#pragma once

#include <exception>
#include <string>

namespace TestSupport {

// Runs a test body and returns the message of the exception of type E it throws ("" when none).
template <typename E = std::exception, typename F>
std::string MessageOf(F&& body) {
    try {
        body();
    } catch (const E& error) {
        return error.what();
    }
    return "";
}

} // namespace TestSupport
