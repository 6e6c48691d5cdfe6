#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Error.h"

namespace Engine {

struct ShareRequest {
    std::vector<std::filesystem::path> Files;
    std::string Subject;
    std::string Text;
    bool operator==(const ShareRequest&) const = default;
};

// A share could not be handed over; the message says why.
class ShareError : public EngineError {
public:
    using EngineError::EngineError;
};

// The platform's share sheet. Main thread only.
class ShareSheet {
public:
    virtual ~ShareSheet() = default;

    // The share sheet of the running loop: a CommandShareSheet with the setting "ShareCommand".
    static ShareSheet& Current();

    // Hands the request over. Throws ShareError when a file is missing or the hand-over fails.
    virtual void Share(const ShareRequest& request) = 0;
};

// The Linux form: the configured command is run (no shell) with the subject, then each file, as
// its arguments, and waited for; a command that fails to start or exits non-zero is a ShareError.
// Without a command every request is recorded. Either way the requests handed over are kept.
class CommandShareSheet : public ShareSheet {
public:
    explicit CommandShareSheet(std::string command = "") : _command(std::move(command)) {}

    void Share(const ShareRequest& request) override;
    const std::vector<ShareRequest>& Shared() const { return _shared; }

private:
    std::string _command;
    std::vector<ShareRequest> _shared;
};

} // namespace Engine
