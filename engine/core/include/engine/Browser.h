#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace Engine {

// The platform's web browser. Main thread only.
class Browser {
public:
    virtual ~Browser() = default;

    // The browser of the running loop: a CommandBrowser with the setting "BrowserCommand".
    static Browser& Current();

    // Opens the address. Throws std::invalid_argument for an address that is not http:// or
    // https://, std::runtime_error when the browser cannot be started.
    virtual void Open(const std::string& address) = 0;
};

// The Linux form: the configured command (e.g. xdg-open) is run with the address as its one
// argument, no shell, and waited for; failing to start or a non-zero exit is a std::runtime_error.
// Without a command the addresses are only recorded. Either way the opened addresses are kept.
class CommandBrowser : public Browser {
public:
    explicit CommandBrowser(std::string command = "") : _command(std::move(command)) {}

    void Open(const std::string& address) override;
    const std::vector<std::string>& Opened() const { return _opened; }

private:
    std::string _command;
    std::vector<std::string> _opened;
};

} // namespace Engine
