/*
 * Exercises an event whose Add returns a Subscription that keeps the handler registered for as
 * long as it lives, and whose Notify calls the handlers still subscribed. The cases end a
 * subscription by scope, by Reset in the middle of a notification and after the event itself is
 * gone, and add from several threads at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Event.h"

using namespace Engine;

namespace {

using Found = Event<std::function<void(const std::string&)>>;

TEST(EngineEvent, AHandlerHearsUntilItsSubscriptionGoes) {
    Found found;
    std::vector<std::string> heard;
    {
        const Subscription listening = found.Add([&](const std::string& code) { heard.push_back(code); });
        found.Notify(std::string("K7D2X9"));
        EXPECT_FALSE(found.Empty());
    }
    found.Notify(std::string("LATE"));
    EXPECT_EQ(heard, std::vector<std::string>{"K7D2X9"});
    EXPECT_TRUE(found.Empty());
}

TEST(EngineEvent, ASubscriptionOutlivesItsEventHarmlessly) {
    // A screen's listener going after the service that published (the order of OnDestroy calls).
    Subscription listening;
    {
        auto found = std::make_unique<Found>();
        listening = found->Add([](const std::string&) {});
    }
    listening.Reset();
    EXPECT_FALSE(listening.Active());
}

TEST(EngineEvent, AHandlerUnsubscribedDuringANotificationIsNotCalled) {
    Found found;
    std::vector<std::string> heard;
    // Declared before the first handler so that the handler can capture it while it is still
    // empty; the real subscription is assigned below, before Notify. The test relies on handlers
    // running in the order they were added.
    Subscription second;
    const Subscription first = found.Add([&](const std::string&) {
        heard.push_back("first");
        second.Reset();
    });
    second = found.Add([&](const std::string&) { heard.push_back("second"); });
    found.Notify(std::string("x"));
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST(EngineEvent, SubscribingFromOtherThreadsLosesNothing) {
    Found found;
    // Sized up front, so that each thread writes only its own slots (thread 2 fills 200 to 299)
    // and the vector does not reallocate under them.
    std::vector<Subscription> subscriptions(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) subscriptions[t * 100 + i] = found.Add([](const std::string&) {});
        });
    }
    for (auto& thread : threads) thread.join();
    int heard = 0;
    const Subscription counting = found.Add([&](const std::string&) { ++heard; });
    // Drops the 400 other handlers, so the single call counted comes from a list that survived the
    // parallel adds.
    subscriptions.clear();
    found.Notify(std::string("x"));
    EXPECT_EQ(heard, 1);
}

} // namespace
