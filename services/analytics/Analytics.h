#pragma once
// The analytics service: a dependency check, a collection switch and named events with
// typed parameters.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "services/Dependencies.h"

namespace services::analytics {

using services::DependencyStatus;

inline constexpr const char* kEventLogin = "login";
inline constexpr const char* kEventPostScore = "post_score";
inline constexpr const char* kEventJoinGroup = "join_group";
inline constexpr const char* kEventLevelUp = "level_up";
inline constexpr const char* kParameterScore = "score";
inline constexpr const char* kParameterGroupId = "group_id";
inline constexpr const char* kParameterLevel = "level";
inline constexpr const char* kParameterCharacter = "character";

struct Parameter {
    std::string name;
    std::variant<std::int64_t, double, std::string> value;
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;

    // `done` runs on the main thread once the check completes (it may never complete).
    virtual void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done) = 0;
    virtual void SetAnalyticsCollectionEnabled(bool enabled) = 0;
    virtual void ResetAnalyticsData() = 0;

    // Every shape of LogEvent is this one: a name and its parameters, in order.
    virtual void LogEvent(const std::string& name, const std::vector<Parameter>& parameters) = 0;

    void LogEvent(const std::string& name) { LogEvent(name, std::vector<Parameter>{}); }
    void LogEvent(const std::string& name, const std::string& parameterName, std::int64_t value) {
        LogEvent(name, std::vector<Parameter>{{parameterName, value}});
    }
    // Without it a plain int would be ambiguous between the integer and the double shape.
    void LogEvent(const std::string& name, const std::string& parameterName, int value) {
        LogEvent(name, parameterName, static_cast<std::int64_t>(value));
    }
    void LogEvent(const std::string& name, const std::string& parameterName, double value) {
        LogEvent(name, std::vector<Parameter>{{parameterName, value}});
    }
    void LogEvent(const std::string& name, const std::string& parameterName, std::string value) {
        LogEvent(name, std::vector<Parameter>{{parameterName, std::move(value)}});
    }
    void LogEvent(const std::string& name, const std::string& parameterName, const char* value) {
        LogEvent(name, parameterName, std::string(value));
    }
};

}  // namespace services::analytics
