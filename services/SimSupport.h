#pragma once
// What the simulated back ends share: delivery of their callbacks (on the main thread, or
// on an SDK thread of their own and then handed to the main thread), the dependency check, and the JSON-lines record files they keep in the
// data directory.
#include <filesystem>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <string>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "engine/Dispatcher.h"
#include "services/Dependencies.h"
#include "services/SimWorld.h"

namespace services::sim {

// A thread of an SDK's own, on which it raises its callbacks. The thread that hands it a
// callback waits until the callback has returned, so a run stays reproducible however the
// threads are scheduled. Started on first use.
class SdkThread {
public:
    SdkThread() = default;
    ~SdkThread();
    SdkThread(const SdkThread&) = delete;
    SdkThread& operator=(const SdkThread&) = delete;

    // Runs `callback` on the SDK's thread and returns once it has returned (at once, in
    // place, when called on that thread). What it throws is thrown again here, on the
    // caller's thread, once the SDK's thread is free again.
    void Run(const std::function<void()>& callback);
    bool IsCurrent() const;

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    std::exception_ptr error_;  // what the job threw
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;
    bool noThreads_ = false;  // no thread could be started: callbacks run in place
};

// Delivers a back end's callbacks. A callback is raised on the main thread at a pump of the
// dispatcher or, while the world asks for it, on the SDK's own thread; whatever of it
// reaches the game goes through ToGame, which hands it to the main thread. A delivery
// still queued when its back end is gone is dropped rather than run against a destroyed
// object.
class Courier {
public:
    // `world` chooses the callbacks' thread; without one they are raised on the main thread.
    Courier(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld* world = nullptr);

    // At the next pump.
    void Next(std::function<void()> task);
    // At the first pump at least `seconds` of real time from now.
    void After(double seconds, std::function<void()> task);
    // From inside the request being made, before it returns.
    void Now(const std::function<void()>& task);
    // From inside a callback: what reaches the game. On the main thread it runs at once;
    // on the SDK's thread it is posted to the main thread, for the next pump.
    void ToGame(std::function<void()> deliver);

private:
    bool Background() const;
    std::function<void()> Guarded(std::function<void()> task);

    engine::Dispatcher& dispatcher_;
    std::function<double()> realtime_;
    const SimWorld* world_;
    SdkThread thread_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Delivers a dependency check's outcome at the next pump: Available when Ok,
// UnavailableOther when Fail, and nothing at all when Never.
void CompleteDependencyCheck(Courier& courier, Outcome outcome, std::function<void(DependencyStatus)> done);

// A JSON-lines record file in the data directory (the analytics and attribution logs).
// Each record is appended as one whole line; a symbolic link at the file's place is not
// followed. A record the disk refuses is lost: the first loss of a spell is an error line
// naming the file and the system's reason, the ones after it are counted, and the count
// is said when writes work again and when the file is closed. An empty path writes nothing.
class RecordFile {
public:
    explicit RecordFile(std::filesystem::path file);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    void Append(const nlohmann::ordered_json& record);
    std::uint64_t lost() const { return lost_; }     // records that never reached the file
    const std::string& reason() const { return reason_; }  // why the first of them did not

private:
    std::filesystem::path file_;
    bool failing_ = false;
    std::uint64_t lost_ = 0, lostInSpell_ = 0;
    std::string reason_;
};

}  // namespace services::sim
