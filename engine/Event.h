#pragma once
// A multicast callback list: services raise, game code subscribes. Handlers run in the
// order they subscribed; one that throws is a fault (engine/Log.h ReportFault) and the
// rest still run. A handler may subscribe or unsubscribe while the event is being
// raised: the raise walks a snapshot, skips handlers removed during it and does not reach
// handlers added during it.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Log.h"

namespace engine {

template <class... Args>
class Event {
public:
    using Handler = std::function<void(Args...)>;

    // Returns the handle that Unsubscribe takes; handles are never reused by this event.
    int Subscribe(Handler handler) {
        entries_.push_back({next_, std::make_shared<Handler>(std::move(handler))});
        return next_++;
    }

    void Unsubscribe(int handle) {
        std::erase_if(entries_, [handle](const Entry& e) { return e.handle == handle; });
    }

    void Raise(Args... args) {
        // The snapshot also keeps each handler alive while it runs, so a handler may
        // unsubscribe itself.
        const std::vector<Entry> snapshot = entries_;
        for (const Entry& entry : snapshot) {
            if (!Subscribed(entry.handle) || !*entry.handler) continue;
            // A handler that throws is a fault of its own: the later subscribers still hear.
            try {
                (*entry.handler)(args...);
            } catch (const std::exception& e) {
                ReportFault("event handler", e);
            }
        }
    }

    std::size_t SubscriberCount() const { return entries_.size(); }
    void Clear() { entries_.clear(); }

private:
    struct Entry {
        int handle;
        std::shared_ptr<Handler> handler;
    };

    bool Subscribed(int handle) const {
        return std::any_of(entries_.begin(), entries_.end(), [handle](const Entry& e) { return e.handle == handle; });
    }

    std::vector<Entry> entries_;
    int next_ = 1;
};

}  // namespace engine
