/*
 * Supports simulated services by running their callbacks on a chosen thread and appending records
 * to a file. A Courier posts tasks to the dispatcher, and a due task runs directly or goes to an
 * SdkThread, whose Run blocks until the job is done. ToGame sends a delivery made on that thread
 * back through the dispatcher. One mutex and one condition variable guard the single job slot.
 * RecordFile works apart from this and counts the lines it fails to write.
 */
#include "services/SimSupport.h"

#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/Files.h"
#include "engine/Log.h"

namespace services::sim {

namespace {
// The SDK thread the current thread is, if any.
thread_local const SdkThread* currentSdkThread = nullptr;
}  // namespace

SdkThread::~SdkThread() {
    {
        // Setting the flag under the mutex keeps the worker from missing it between testing its
        // condition and going to sleep. The lock must be gone before join, because the worker
        // needs it to wake and leave Loop.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SdkThread::Run(const std::function<void()>& callback) {
    // A callback that calls Run again on the SDK thread runs in place; waiting for its own thread
    // would never end.
    if (IsCurrent()) {
        callback();
        return;
    }
    std::unique_lock lock(mutex_);
    if (!thread_.joinable() && !noThreads_) {
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error& e) {
            // A build without threads (WebAssembly without its thread support): the
            // callbacks are raised on the calling thread, in the same order.
            noThreads_ = true;
            engine::LogWarning(std::string("SDK thread: cannot start one (") + e.what() +
                               "); its callbacks are raised on the calling thread");
        }
    }
    if (noThreads_) {
        // Released first because the callback may call Run itself, which takes the mutex again.
        lock.unlock();
        callback();
        return;
    }
    // Only the address is stored; it stays valid because Run does not return before done_ is set.
    job_ = &callback;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    job_ = nullptr;
    // An exception from the SDK thread surfaces in the caller, as if the callback had run there.
    if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
}

bool SdkThread::IsCurrent() const { return currentSdkThread == this; }

void SdkThread::Loop() {
    currentSdkThread = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        // done_ stays true until Run sets up the next job, so a worker that wakes before job_ is
        // cleared does not run the same job twice.
        changed_.wait(lock, [this] { return stop_ || (job_ && !done_); });
        if (stop_) return;
        const std::function<void()>* job = job_;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*job)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        error_ = error;
        done_ = true;
        changed_.notify_all();
    }
}

Courier::Courier(engine::Dispatcher& dispatcher, std::function<double()> realtime, const SimWorld* world)
    : dispatcher_(dispatcher), realtime_(std::move(realtime)), world_(world) {}

void Courier::Next(std::function<void()> task) { dispatcher_.Post(Guarded(std::move(task))); }

void Courier::After(double seconds, std::function<void()> task) {
    dispatcher_.PostAt(realtime_() + seconds, Guarded(std::move(task)));
}

void Courier::Now(const std::function<void()>& task) {
    if (Background()) thread_.Run(task);
    else task();
}

void Courier::ToGame(std::function<void()> deliver) {
    if (!thread_.IsCurrent()) {
        deliver();
        return;
    }
    // The back end's marshalling: the game hears the callback on its own thread.
    dispatcher_.Post([alive = std::weak_ptr<int>(alive_), deliver = std::move(deliver)] {
        if (!alive.expired()) deliver();
    });
}

bool Courier::Background() const {
    return world_ && world_->callbackThread == SimWorld::CallbackThread::Background;
}

// The thread is chosen when the callback is scheduled: a switch governs the requests after it.
std::function<void()> Courier::Guarded(std::function<void()> task) {
    // The weak pointer is tested before this is touched, so a task still queued when alive_ has
    // gone is dropped.
    return [this, alive = std::weak_ptr<int>(alive_), background = Background(), task = std::move(task)] {
        if (alive.expired()) return;
        if (background) thread_.Run(task);
        else task();
    };
}

void CompleteDependencyCheck(Courier& courier, Outcome outcome, std::function<void(DependencyStatus)> done) {
    // Never leaves done uncalled, like a service that does not answer.
    if (outcome == Outcome::Never || !done) return;
    const DependencyStatus status =
        outcome == Outcome::Ok ? DependencyStatus::Available : DependencyStatus::UnavailableOther;
    courier.Next([&courier, done = std::move(done), status] { courier.ToGame([done, status] { done(status); }); });
}

RecordFile::RecordFile(std::filesystem::path file) : file_(std::move(file)) {}

RecordFile::~RecordFile() {
    if (lostInSpell_ > 0)
        engine::LogError(std::to_string(lostInSpell_) + " records could not be appended to " + file_.string() + " (" +
                         reason_ + ")");
}

void RecordFile::Append(const nlohmann::ordered_json& record) {
    if (file_.empty()) return;
    std::error_code error;
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);
    // Opened per record so a crash loses at most the line being written.
    const std::string line = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
    const std::string failure = engine::files::AppendLine(file_, line);
    if (failure.empty()) {
        if (failing_) {
            failing_ = false;
            engine::LogInfo("Appends to " + file_.string() + " work again; " + std::to_string(lostInSpell_) +
                            " records were lost");
            lostInSpell_ = 0;
        }
        return;
    }
    ++lost_;
    // Three failures followed by a success log one error and then a message that 3 records were
    // lost; lost_ keeps its count while lostInSpell_ returns to 0.
    ++lostInSpell_;
    if (failing_) return;
    failing_ = true;
    if (reason_.empty()) reason_ = failure;
    engine::LogError("Could not append to " + file_.string() + " (" + failure +
                     "); records are lost, and counted, until writes work again");
}

}  // namespace services::sim
