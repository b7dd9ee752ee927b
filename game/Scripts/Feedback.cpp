/*
 * Passes button sounds and event names to the sound manager and analytics, looking up each
 * Instance anew on every call.
 */
#include "game/Scripts/Feedback.h"

#include "game/OnlineServices/FbAnalytics.h"
#include "game/Scripts/Managers/SoundManager.h"

namespace feedback {

void ButtonSound() {
    if (SoundManager* sound = SoundManager::Instance.get()) sound->PlayButtonSfx();
}

void LogEvent(const std::string& name) {
    if (FbAnalytics* analytics = FbAnalytics::Instance.get()) analytics->LogEvent(name);
}

}  // namespace feedback
