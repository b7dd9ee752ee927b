#pragma once
// Timed sequences as C++20 coroutines.
//
// A function returning Routine is a sequence: calling it builds the sequence without running
// any of it. Component::StartCoroutine hands it to the frame loop, which runs it at once up
// to its first wait and then resumes it when the wait is over. Every wait names its clock:
//
//   co_await WaitForSeconds(t);          // scaled game time
//   co_await WaitForSecondsRealtime(t);  // real time, whatever the time scale
//   co_await NextFrame();                // the next frame's coroutine step
//   co_await WaitForEndOfFrame();        // the end of this frame
//
// A routine ends with its host component: destroyed, deactivated or StopAllCoroutines.
#include <exception>
#include <memory>
#include <utility>

#include "engine/Portable.h"

namespace engine {

class Component;

struct WaitSpec {
    enum class Kind { None, Seconds, Realtime, NextFrame, EndOfFrame };
    Kind kind = Kind::None;
    double seconds = 0;
};

class Routine {
public:
    struct promise_type {
        WaitSpec wait;
        std::exception_ptr error;
        // Its host, kept in the frame that a resume touches anyway, so that the frame loop
        // moves nothing but the handle from wait to wait. The host's liveness is an expiry
        // check, not a lock: nothing but the main thread frees a component, and the host is
        // not touched once the routine has been resumed.
        std::weak_ptr<Component> life;
        Component* host = nullptr;  // valid while life has not expired
        unsigned long long epoch = 0;

        Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
        coro::suspend_always initial_suspend() noexcept { return {}; }
        coro::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { error = std::current_exception(); }
    };
    using Handle = coro::coroutine_handle<promise_type>;

    Routine() = default;
    Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine frame over (to the frame loop).
    Handle Release() { return std::exchange(handle_, {}); }

private:
    explicit Routine(Handle h) : handle_(h) {}
    void Reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {
struct WaitAwaiter {
    WaitSpec what;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = what; }
    void await_resume() const noexcept {}
};
}  // namespace detail

inline detail::WaitAwaiter WaitForSeconds(double seconds) { return {{WaitSpec::Kind::Seconds, seconds}}; }
inline detail::WaitAwaiter WaitForSecondsRealtime(double seconds) { return {{WaitSpec::Kind::Realtime, seconds}}; }
inline detail::WaitAwaiter NextFrame() { return {{WaitSpec::Kind::NextFrame, 0}}; }
inline detail::WaitAwaiter WaitForEndOfFrame() { return {{WaitSpec::Kind::EndOfFrame, 0}}; }

}  // namespace engine
