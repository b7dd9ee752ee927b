// An SDK's own thread: a callback that throws there neither ends the process nor leaves the
// caller waiting; what it threw reaches the caller's thread, where the engine's guard is.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Dispatcher.h"
#include "services/SimSupport.h"

namespace {

TEST(SdkThread, AJobThatThrowsIsThrownAgainOnTheCallersThread) {
    services::sim::SdkThread sdk;
    std::thread::id ranOn;
    EXPECT_THROW(sdk.Run([&] {
        ranOn = std::this_thread::get_id();
        throw std::runtime_error("SDK job broke");
    }),
                 std::runtime_error);
    EXPECT_NE(ranOn, std::this_thread::get_id()) << "it ran on the SDK's thread";
    int later = 0;
    sdk.Run([&] { later = 1; });
    EXPECT_EQ(later, 1) << "the thread takes the next job";
}

TEST(SdkThread, ACallbackThatThrowsOnItIsAFaultOfThePumpThatRaisedIt) {
    engine::Dispatcher dispatcher;
    services::sim::SimWorld world;
    world.callbackThread = services::sim::SimWorld::CallbackThread::Background;
    services::sim::Courier courier(dispatcher, [] { return 0.0; }, &world);
    std::vector<std::string> heard;
    courier.Next([]() -> void { throw std::runtime_error("callback broke"); });
    courier.Next([&] { heard.push_back("next"); });
    std::vector<std::string> faults;
    dispatcher.Pump(1, [&](const std::exception& e) { faults.emplace_back(e.what()); });
    EXPECT_EQ(faults, std::vector<std::string>{"callback broke"});
    EXPECT_EQ(heard, std::vector<std::string>{"next"});
}

}  // namespace
