#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "engine/Worker.h"
#include "storage/DB.h"

namespace Corvane::Tabula::Data {

// A read of a database begun now on a worker, over a connection of its own (DB::Twin), and taken
// later: its result holds only while nothing was written through any connection since it began
// (DB::WritesSoFar). `after`, when given, is waited for on the worker before the read begins (a
// write that must come first). Copies share the one read. Main thread.
template <class T>
class ReadAhead {
public:
    ReadAhead() = default;
    ReadAhead(const std::shared_ptr<DB>& db, std::function<T(const std::shared_ptr<DB>&)> read,
              std::shared_future<void> after = {})
        : _db(db) {
        auto promise = std::make_shared<std::promise<Result>>();
        _result = promise->get_future().share();
        Engine::StartOnWorker([promise, read = std::move(read), twin = db->Twin(), after = std::move(after)] {
            try {
                if (after.valid()) after.wait();
                const std::uint64_t writes = DB::WritesSoFar();
                promise->set_value({writes, read(twin)});
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        });
    }

    bool Valid() const { return _result.valid(); }
    bool Ready() const { return Valid() && _result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void Wait() const {
        if (Valid()) _result.wait();
    }
    // Begun on this database (as it still is).
    bool Of(const std::shared_ptr<DB>& db) const { return Valid() && _db.lock() == db; }
    // The result (waited for) when nothing was written since the read began; nullopt when something
    // was, or when the read failed (the caller then reads again, and the error is its own).
    std::optional<T> IfCurrent() const {
        try {
            const Result& result = _result.get();
            if (result.writes == DB::WritesSoFar()) return result.value;
        } catch (...) {
        }
        return std::nullopt;
    }

private:
    struct Result {
        std::uint64_t writes = 0;
        T value;
    };
    std::weak_ptr<DB> _db;
    std::shared_future<Result> _result;
};

} // namespace Corvane::Tabula::Data
