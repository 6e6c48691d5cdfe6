/*
 * Runs work on detached threads and brings completions back to a frame loop's thread. Current,
 * called on the loop's thread, captures that loop's queue; Post may then be called from another
 * thread, and the loop's pump runs what was posted.
 */
#include "engine/Worker.h"

#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/FrameLoop.h"
#include "engine/Log.h"
#include "engine/Platform.h"

namespace Engine {

namespace Detail {

// The completions posted to one loop, delivered by its pump on its thread.
struct CompletionQueue {
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    FramePump pump;

    void Deliver() {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            // Swapping under the lock and running after it lets a completion call Post without
            // deadlock; what it posts waits for the next delivery.
            due.swap(posted);
        }
        for (auto& completion : due) completion();
    }
};

} // namespace Detail

CompletionContext CompletionContext::Current() {
    CompletionContext context;
    FrameLoop* loop = FrameLoop::OfThisThread();
    if (loop == nullptr) return context;
    Platform& platform = loop->Services();
    if (!platform.completions) {
        auto queue = std::make_shared<Detail::CompletionQueue>();
        // The weak pointer keeps the pump from extending the queue's life.
        queue->pump = loop->AddFramePump([weak = std::weak_ptr<Detail::CompletionQueue>(queue)] {
            if (auto alive = weak.lock()) alive->Deliver();
        });
        platform.completions = std::move(queue);
    }
    context._queue = platform.completions;
    return context;
}

void CompletionContext::Post(std::function<void()> completion) const {
    // A context made on a thread without a loop runs the completion at once, on the calling
    // thread.
    if (!_queue) {
        completion();
        return;
    }
    std::lock_guard lock(_queue->mutex);
    _queue->posted.push_back(std::move(completion));
}

void StartOnWorker(std::function<void()> work) {
    std::thread([work = std::move(work)] {
        // An exception leaving a thread's function would terminate the program, so it ends in the
        // log.
        try {
            work();
        } catch (const std::exception& error) {
            Log::Error(std::string("Work on a worker thread failed: ") + error.what());
        } catch (...) {
            Log::Error("Work on a worker thread failed");
        }
    }).detach();
}

} // namespace Engine
