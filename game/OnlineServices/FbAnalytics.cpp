/*
 * Sends the game's events to the analytics service, and lets the plain event call through only
 * after the service's dependency check has succeeded. Awake settles which component is the shared
 * Instance, Start launches the check, and its callback sets firebaseInitialized, which the
 * one-argument LogEvent and QuasarDataManager read. The LogEvent with a parameter and the sample
 * events do not look at that flag and need only a client. Each send asks for the client afresh and
 * does nothing when there is none.
 */
#include "game/OnlineServices/FbAnalytics.h"

#include <cstdint>
#include <vector>

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "services/Services.h"

namespace {
namespace analytics = services::analytics;
}  // namespace

constexpr auto FbAnalytics::Operations() {
    // Debug buttons reach these by name.
    return engine::OperationTable<FbAnalytics>({
        {"AnalyticsLogin", &FbAnalytics::AnalyticsLogin},
        {"AnalyticsProgress", &FbAnalytics::AnalyticsProgress},
        {"AnalyticsScore", &FbAnalytics::AnalyticsScore},
        {"AnalyticsGroupJoin", &FbAnalytics::AnalyticsGroupJoin},
        {"AnalyticsLevelUp", &FbAnalytics::AnalyticsLevelUp},
        {"ResetAnalyticsData", &FbAnalytics::ResetAnalyticsData},
        {"DebugLog", &FbAnalytics::DebugLog},
    });
}

FbAnalytics::FbAnalytics() { RegisterOperations<FbAnalytics>(); }

// A second copy destroys its whole game object, not just this component, and leaves Instance on
// the first. Once the first is no longer alive, the next one to wake takes its place.
void FbAnalytics::Awake() {
    if (Instance.alive() && !Instance.Is(this)) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = refAs<FbAnalytics>();
    engine::DontDestroyOnLoad(gameObject());
}

void FbAnalytics::Start() {
    analytics::AnalyticsClient* client = services::Analytics();
    if (!client) {
        // Without the service every event, the revenue event and the remote fetch are off.
        engine::LogError("Analytics service is not installed: events are dropped for this run");
        return;
    }
    // The check completes on the main thread, possibly after this component is gone.
    client->CheckAndFixDependenciesAsync([self = refAs<FbAnalytics>()](services::DependencyStatus status) {
        // The callback holds a handle, not a bare pointer, so it must see whether the component
        // still exists before it touches a member.
        FbAnalytics* me = self.get();
        if (!me) return;
        if (status != services::DependencyStatus::Available) {
            me->firebaseInitialized = false;
            engine::LogError(std::string("Could not resolve all Firebase dependencies: ") +
                             services::DependencyStatusName(status));
            return;
        }
        // Looked up again instead of captured, so the callback does not lean on the pointer that
        // Start saw.
        analytics::AnalyticsClient* service = services::Analytics();
        if (!service) return;
        me->DebugLog("Enabling data collection.");
        service->SetAnalyticsCollectionEnabled(true);
        me->DebugLog("Set user properties.");
        // Set after collection is enabled, so an event that this flag lets through finds
        // collection already on.
        me->firebaseInitialized = true;
    });
}

void FbAnalytics::LogEvent(const std::string& name) {
    // Not queued: an event before the service is up is simply lost.
    if (!firebaseInitialized) return;
    analytics::AnalyticsClient* client = services::Analytics();
    if (!client) return;
    client->LogEvent(name);
    // Echoes only events that were handed to the client; a dropped event leaves no trace here.
    if (IsLogEnabled) engine::LogError(name);
}

void FbAnalytics::LogEvent(const std::string& name, const std::string& paramenterName, int value) {
    if (analytics::AnalyticsClient* client = services::Analytics())
        client->LogEvent(name, paramenterName, static_cast<std::int64_t>(value));
}

void FbAnalytics::DebugLog(const std::string& text) {
    if (IsLogEnabled) engine::LogInfo(text);
}

// The samples go straight to the service, whether or not it has been started.

void FbAnalytics::AnalyticsLogin() {
    DebugLog("Logging a login event.");
    if (auto* client = services::Analytics()) client->LogEvent(analytics::kEventLogin);
}

void FbAnalytics::AnalyticsProgress() {
    DebugLog("Logging a progress event.");
    // The float is widened, so the value sent is about 0.400000006 and not exactly 0.4.
    if (auto* client = services::Analytics()) client->LogEvent("progress", "percent", static_cast<double>(0.4f));
}

void FbAnalytics::AnalyticsScore() {
    DebugLog("Logging a post-score event.");
    if (auto* client = services::Analytics())
        client->LogEvent(analytics::kEventPostScore, analytics::kParameterScore, std::int64_t{42});
}

void FbAnalytics::AnalyticsGroupJoin() {
    DebugLog("Logging a group join event.");
    if (auto* client = services::Analytics())
        client->LogEvent(analytics::kEventJoinGroup, analytics::kParameterGroupId, std::string("spoon_welders"));
}

void FbAnalytics::AnalyticsLevelUp() {
    DebugLog("Logging a level up event.");
    if (auto* client = services::Analytics()) {
        // One event carries three parameters of different types here: a 64-bit integer, a text and
        // a double.
        const std::vector<analytics::Parameter> parameters{
            {analytics::kParameterLevel, std::int64_t{5}},
            {analytics::kParameterCharacter, std::string("mrspoon")},
            {"hit_accuracy", static_cast<double>(3.14f)},
        };
        client->LogEvent(analytics::kEventLevelUp, parameters);
    }
}

// Leaves firebaseInitialized as it is, so later events still go out after a reset.
void FbAnalytics::ResetAnalyticsData() {
    DebugLog("Reset analytics data.");
    if (auto* client = services::Analytics()) client->ResetAnalyticsData();
}

void FbAnalytics::Describe(engine::FieldTable<FbAnalytics>& t) { t.Field("IsLogEnabled", &FbAnalytics::IsLogEnabled); }
