/*
 * Tasks from any thread gather in one list under the mutex. Pump moves the due ones to a list of
 * its own, then sorts and runs them with the lock released.
 */
#include "engine/Dispatcher.h"

#include <algorithm>
#include <limits>
#include <string>

#include "engine/Log.h"

namespace engine {

void Dispatcher::PostAt(double dueRealtime, Task task) {
    std::lock_guard lock(mutex_);
    items_.push_back({dueRealtime, seq_++, std::move(task)});
    if (dueRealtime < soonest_.load()) soonest_.store(dueRealtime);
}

// Minus infinity is due at any pump and sorts ahead of every task with a finite time; among such
// tasks the sequence number decides.
void Dispatcher::Post(Task task) { PostAt(-std::numeric_limits<double>::infinity(), std::move(task)); }

void Dispatcher::Pump(double nowRealtime, const FaultHandler& onFault) {
    constexpr double kEpsilon = 1e-6;
    // With the tolerance, a task due at 2.0 already runs at 1.9999995.
    if (soonest_.load() > nowRealtime + kEpsilon) return;
    std::vector<Item> due;
    {
        std::lock_guard lock(mutex_);
        // Later items go to the front, so the due ones form a tail that can be moved out and
        // erased.
        auto split = std::stable_partition(items_.begin(), items_.end(),
                                           [&](const Item& i) { return i.due > nowRealtime + kEpsilon; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(items_.end()));
        items_.erase(split, items_.end());
        double soonest = std::numeric_limits<double>::infinity();
        for (const Item& i : items_) soonest = std::min(soonest, i.due);
        // PostAt only ever lowers this value, so it is raised again here.
        soonest_.store(soonest);
    }
    std::stable_sort(due.begin(), due.end(), [](const Item& a, const Item& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    // The mutex is not recursive: a task that posts would deadlock if it were still held.
    for (auto& item : due) {
        try {
            item.task();
        } catch (const std::exception& e) {
            if (onFault) onFault(e);
            else LogError(std::string("service callback: ") + e.what());
        }
    }
}

std::size_t Dispatcher::Pending() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

void Dispatcher::Clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
    soonest_.store(std::numeric_limits<double>::infinity());
}

}  // namespace engine
