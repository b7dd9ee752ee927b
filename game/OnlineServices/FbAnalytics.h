#pragma once
// The app-wide analytics singleton: starts the analytics service once its dependency check
// passes and sends the game's events. Events logged before that are dropped.
#include <cstdint>
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"

class FbAnalytics : public engine::Component {
    DUSTLINE_COMPONENT(FbAnalytics)
public:
    bool firebaseInitialized = false;
    bool IsLogEnabled = false;

    static inline engine::Ref<FbAnalytics> Instance;

    FbAnalytics();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;
    void Start() override;

    // The game's event operation.
    void LogEvent(const std::string& name);
    // One integer parameter, widened to 64 bits; sent whether or not the service is up.
    void LogEvent(const std::string& name, const std::string& paramenterName, int value);
    void DebugLog(const std::string& text);

    // Sample events of the service's standard kinds, for debug buttons.
    void AnalyticsLogin();
    void AnalyticsProgress();
    void AnalyticsScore();
    void AnalyticsGroupJoin();
    void AnalyticsLevelUp();
    void ResetAnalyticsData();

    static void Describe(engine::FieldTable<FbAnalytics>& t);
};
