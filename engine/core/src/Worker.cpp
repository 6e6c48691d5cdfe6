#include "engine/Worker.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Platform.h"

namespace Engine {

namespace Detail {

// The completions posted to one loop, delivered by its pump on its thread. The pump and whatever
// is still posted when the loop ends belong to the loop's thread and go there (Close), whoever
// lets go of the queue last.
struct CompletionQueue {
    std::mutex mutex;
    bool open = true;
    std::vector<std::function<void()>> posted;
    FramePump pump;

    void Deliver() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(posted);
        }
        for (auto& completion : due) completion();
    }

    void Close() {
        pump.Reset();
        std::vector<std::function<void()>> dropped;
        std::lock_guard lock(mutex);
        open = false;
        dropped.swap(posted);
    }
};

} // namespace Detail

namespace {

// Every worker thread, joined once its work has ended: by the next start, by the end of a frame
// loop (which waits for the work under way), and at the latest when the program ends.
class Workers {
public:
    ~Workers() { WaitForAll(); }

    void Start(std::function<void()> work) {
        std::lock_guard lock(_mutex);
        JoinEnded();
        Job& job = _jobs.emplace_back();
        try {
            job.thread = std::thread([this, &job, work = std::move(work)]() mutable {
                Run(work);
                std::lock_guard ended(_mutex);
                job.ended = true;
                _changed.notify_all();
            });
        } catch (...) {
            _jobs.pop_back();
            throw;
        }
    }

    bool Busy() {
        std::lock_guard lock(_mutex);
        return std::any_of(_jobs.begin(), _jobs.end(), [](const Job& job) { return !job.ended; });
    }

    void WaitForAll() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return std::all_of(_jobs.begin(), _jobs.end(), [](const Job& job) { return job.ended; }); });
        JoinEnded();
    }

private:
    struct Job {
        std::thread thread;
        bool ended = false; // the work is over; the thread only ends after this
    };

    static void Run(std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& error) {
            Log::Error(std::string("Work on a worker thread failed: ") + error.what());
        } catch (...) {
            Log::Error("Work on a worker thread failed");
        }
        work = nullptr; // what it holds goes before the job counts as ended
    }

    // Under the mutex.
    void JoinEnded() {
        for (auto at = _jobs.begin(); at != _jobs.end();) {
            if (!at->ended) {
                ++at;
                continue;
            }
            at->thread.join();
            at = _jobs.erase(at);
        }
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::list<Job> _jobs; // a job stays where it is while its thread runs
};

Workers& AllWorkers() {
    static Workers workers;
    return workers;
}

} // namespace

namespace Detail {

void EndLoopWork(Platform& platform) {
    AllWorkers().WaitForAll();
    if (platform.completions) platform.completions->Close();
}

bool WorkersBusy() { return AllWorkers().Busy(); }

} // namespace Detail

CompletionContext CompletionContext::Current() {
    CompletionContext context;
    FrameLoop* loop = FrameLoop::OfThisThread();
    if (loop == nullptr) return context;
    Platform& platform = loop->Services();
    if (!platform.completions) {
        auto queue = std::make_shared<Detail::CompletionQueue>();
        queue->pump = loop->AddFramePump([weak = std::weak_ptr<Detail::CompletionQueue>(queue)] {
            if (auto alive = weak.lock()) alive->Deliver();
        });
        platform.completions = std::move(queue);
    }
    context._queue = platform.completions;
    return context;
}

void CompletionContext::Post(std::function<void()> completion) const {
    if (!_queue) {
        completion();
        return;
    }
    std::lock_guard lock(_queue->mutex);
    if (_queue->open) _queue->posted.push_back(std::move(completion));
}

void StartOnWorker(std::function<void()> work) { AllWorkers().Start(std::move(work)); }

} // namespace Engine
