#pragma once
// What a controller tells as it goes, each written once: the button sound a tap makes and
// the analytics event a step logs. Each is skipped while its service is not there (a scene
// played on its own, a test), so no controller checks for it.
#include <string>

namespace feedback {

// The button sound, through the sound manager.
void ButtonSound();

// An analytics event of this name.
void LogEvent(const std::string& name);

}  // namespace feedback
