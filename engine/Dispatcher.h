#pragma once
// Callbacks from outside services, marshalled to the main thread. Any thread may post;
// the frame loop pumps the queue at the start of every frame and runs what is due.
#include <atomic>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

namespace engine {

class Dispatcher {
public:
    using Task = std::function<void()>;

    // Runs at the first pump whose real time is at or after `dueRealtime` (seconds since
    // the engine started, the clock of Time::realtimeSinceStartup).
    void PostAt(double dueRealtime, Task task);
    // Runs at the next pump.
    void Post(Task task);
    // Runs every due task in the order posted (by due time, then posting order). Tasks
    // posted while pumping wait for the next pump. A task that throws is a fault: `onFault`
    // hears it (else the log does) and the other due tasks still run.
    using FaultHandler = std::function<void(const std::exception&)>;
    void Pump(double nowRealtime, const FaultHandler& onFault = {});
    std::size_t Pending() const;
    void Clear();

private:
    struct Item {
        double due;
        unsigned long long seq;
        Task task;
    };
    mutable std::mutex mutex_;
    std::vector<Item> items_;
    // The earliest due time in items_ (written under the mutex): a pump with nothing due
    // returns without taking the lock, as most frames do.
    std::atomic<double> soonest_{std::numeric_limits<double>::infinity()};
    unsigned long long seq_ = 0;
};

}  // namespace engine
