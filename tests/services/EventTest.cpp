#include "engine/Event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

TEST(Event, RaisesHandlersInSubscriptionOrderWithTheArguments) {
    engine::Event<std::string, int> event;
    Calls calls;
    event.Subscribe([&](std::string s, int n) { calls.push_back("a:" + s + std::to_string(n)); });
    event.Subscribe([&](std::string s, int n) { calls.push_back("b:" + s + std::to_string(n)); });
    event.Raise("x", 7);
    EXPECT_EQ(calls, (Calls{"a:x7", "b:x7"}));
}

TEST(Event, UnsubscribedHandlersAreNotCalled) {
    engine::Event<> event;
    Calls calls;
    int a = event.Subscribe([&] { calls.push_back("a"); });
    event.Subscribe([&] { calls.push_back("b"); });
    event.Unsubscribe(a);
    event.Unsubscribe(12345);  // unknown handles are ignored
    event.Raise();
    EXPECT_EQ(calls, (Calls{"b"}));
    EXPECT_EQ(event.SubscriberCount(), 1u);
    event.Clear();
    event.Raise();
    EXPECT_EQ(calls, (Calls{"b"}));
    EXPECT_EQ(event.SubscriberCount(), 0u);
}

TEST(Event, AHandlerMayUnsubscribeItselfOrALaterOneDuringTheRaise) {
    engine::Event<> event;
    Calls calls;
    int self = 0, later = 0;
    self = event.Subscribe([&] {
        calls.push_back("self");
        event.Unsubscribe(self);  // destroys its own entry while it runs
        event.Unsubscribe(later);
    });
    later = event.Subscribe([&] { calls.push_back("later"); });
    event.Subscribe([&] { calls.push_back("last"); });

    event.Raise();
    event.Raise();
    EXPECT_EQ(calls, (Calls{"self", "last", "last"}));
}

TEST(Event, AHandlerSubscribedDuringTheRaiseRunsFromTheNextRaise) {
    engine::Event<> event;
    Calls calls;
    event.Subscribe([&] {
        calls.push_back("outer");
        if (event.SubscriberCount() == 1) event.Subscribe([&] { calls.push_back("inner"); });
    });
    event.Raise();
    EXPECT_EQ(calls, (Calls{"outer"}));
    event.Raise();
    EXPECT_EQ(calls, (Calls{"outer", "outer", "inner"}));
}

}  // namespace
