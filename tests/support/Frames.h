#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "engine/FrameLoop.h"

namespace TestSupport {

// Runs frames of the loop, really waiting 1 ms between them (for work on other threads and
// servers), until the condition holds or `limit` has passed; then asserts the condition.
inline void StepUntil(Engine::FrameLoop& loop, const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto guard = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < guard) {
        loop.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(condition());
}

} // namespace TestSupport
