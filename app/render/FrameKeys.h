#pragma once
// Keys of what a still frame shows: a picture drawn once is copied for as long as its key
// stays the same.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "app/view/ViewModel.h"

namespace app::render {

// A key that changes whenever the still world would look different.
std::uint64_t StillKey(const view::WorldView& world, int width, int height);

// A key that changes whenever the picked widgets of the UI (and the extras over them:
// the HUD, the controls, a toast, the debugger) would be drawn differently.
std::uint64_t UiKey(const view::ViewModel& m, const std::function<bool(std::size_t)>& picked, bool extras);

}  // namespace app::render
