/*
 * Checks what engine::Event promises when it raises: the order of calls, what a change to the
 * subscriber list during a raise does, and what a throwing handler costs the others. The handlers
 * append to a local list by reference, and the tests compare that whole list, so a missing, extra
 * or misplaced call fails alike.
 */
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
    // The lambda reads both handles by reference at raise time, after the Subscribe calls have
    // filled them in. The first raise gives "self" and "last", since "later" is removed before its
    // turn; the second gives only "last".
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
        // The count is 1 only in the first raise, so "inner" is added once. Without this test the
        // second raise would add another.
        if (event.SubscriberCount() == 1) event.Subscribe([&] { calls.push_back("inner"); });
    });
    event.Raise();
    EXPECT_EQ(calls, (Calls{"outer"}));
    event.Raise();
    EXPECT_EQ(calls, (Calls{"outer", "outer", "inner"}));
}

}  // namespace

namespace {

// A handler that throws is a fault of its own: every later subscriber still hears the raise,
// and the fault reaches the log.
TEST(Event, AHandlerThatThrowsStopsNoLaterSubscriber) {
    engine::Event<int> event;
    Calls calls;
    std::vector<std::string> errors;
    // The log is shared and the sink writes to a local, so it has to be removed before that local
    // goes away.
    const int sink = engine::Log().AddSink([&](engine::LogLevel level, std::string_view text) {
        if (level == engine::LogLevel::Error) errors.emplace_back(text);
    });
    event.Subscribe([&](int) { calls.push_back("a"); });
    event.Subscribe([&](int) -> void { throw std::runtime_error("broken handler"); });
    event.Subscribe([&](int n) { calls.push_back("c" + std::to_string(n)); });
    event.Raise(3);
    engine::Log().RemoveSink(sink);
    EXPECT_EQ(calls, (Calls{"a", "c3"}));
    EXPECT_EQ(errors, std::vector<std::string>{"event handler: broken handler"});
}

}  // namespace
