#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/FileWriter.h"

namespace TestSupport {

// Fails one write or sync of a file, as a full disk or a failing device would: the N-th call
// (from 1) of the chosen operations, on every path or on the paths holding `pathPart`. Installs
// itself as the file fault hook while it lives, and counts the calls it saw.
class FileFault {
public:
    enum Operations { Writes = 1, Syncs = 2, WritesAndSyncs = 3 };

    explicit FileFault(int failAt, Operations operations = WritesAndSyncs, int error = ENOSPC,
                       std::string pathPart = "")
        : _failAt(failAt), _operations(operations), _error(error), _pathPart(std::move(pathPart)) {
        _previous = Engine::SetFileFaultHook([this](Engine::FileOperation operation,
                                                    const std::filesystem::path& path) {
            const int kind = operation == Engine::FileOperation::Write ? Writes : Syncs;
            if ((_operations & kind) == 0 || path.string().find(_pathPart) == std::string::npos) {
                return 0;
            }
            if (++_calls != _failAt) {
                return 0;
            }
            _failedPath = path.string();
            return _error;
        });
    }
    ~FileFault() { Engine::SetFileFaultHook(std::move(_previous)); }
    FileFault(const FileFault&) = delete;
    FileFault& operator=(const FileFault&) = delete;

    // Whether the chosen call came (the work under test met its fault).
    bool Fired() const { return _calls >= _failAt; }
    int Calls() const { return _calls; }
    const std::string& FailedPath() const { return _failedPath; }

private:
    int _failAt;
    int _operations;
    int _error;
    std::string _pathPart;
    int _calls = 0;
    std::string _failedPath;
    Engine::FileFaultHook _previous;
};

// Which calls a fault loop fails: the 1st, then every `step`-th (1, 1 + step, ...) of the chosen
// operations on the paths holding `pathPart`, with `error`, for at most `limit` attempts.
struct FaultPlan {
    int limit = 200;
    int step = 1;
    FileFault::Operations operations = FileFault::WritesAndSyncs;
    int error = ENOSPC;
    std::string pathPart = "";
};

// Runs `attempt()` with each planned call failing in turn, until an attempt meets no fault (the
// work needs fewer calls); `check(failAt, failedPath)` runs after each faulted attempt, with the
// fault removed. Returns the number of chosen calls the work made in that last, whole attempt, or
// -1 when `limit` attempts all met their fault.
template <typename Attempt, typename Check>
int ForEachFault(const FaultPlan& plan, Attempt attempt, Check check) {
    for (int tried = 0, failAt = 1; tried < plan.limit; ++tried, failAt += plan.step) {
        bool fired = false;
        int calls = 0;
        std::string failedPath;
        {
            FileFault fault(failAt, plan.operations, plan.error, plan.pathPart);
            attempt();
            fired = fault.Fired();
            calls = fault.Calls();
            failedPath = fault.FailedPath();
        }
        if (!fired) {
            return calls;
        }
        check(failAt, failedPath);
    }
    return -1;
}

} // namespace TestSupport
