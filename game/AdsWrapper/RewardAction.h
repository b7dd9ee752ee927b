#pragma once
// A reward action handed to the ad manager: an operation of a component. If the component is
// gone by the time the reward arrives, the action is dropped, never called.
#include <functional>
#include <utility>

#include "engine/Object.h"

struct RewardAction {
    engine::Ref<engine::Component> owner;
    std::function<void()> fn;

    RewardAction() = default;
    RewardAction(engine::Component& component, std::function<void()> action)
        : owner(component.ref()), fn(std::move(action)) {}

    explicit operator bool() const { return static_cast<bool>(fn); }
    // Runs the action if its owner is still alive; false when it was dropped.
    bool Run() const {
        if (!fn || !owner.alive()) return false;
        fn();
        return true;
    }
};
