#pragma once
// The remote game-settings record: which ad placements run, and a few gameplay numbers.
// Switches count as on only when they equal exactly 1.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FieldTable.h"

struct ServerGameDataRead;

class ServerGameData {
public:
    int ShowOpenAdInMMScene = 1;
    int ShowRectBannerOnLoading = 1;
    int ShowMMExitAd = 1;
    int ShowMainM_NextBtnAd = 0;
    int ShowCarSel_NextBtnAd = 0;
    int ModeSelectBtnAd = 0;
    int MMLevelPlayAd = 1;
    int LevelComplete_NextAd = 0;
    int ShowRestartBtnAd = 0;
    int ShowHomeBtnAd = 0;
    int vehicleDamageTickCount = 5;
    int ShowGPPauseAd = 1;
    int ShowGPLevelCompleteAd = 1;
    int ShowGPLevelFailAd = 1;
    int LevelReviveNoBtnAd = 1;
    int AdsToUnlockGiveAwayCar = 3;
    int RandomizeGameLevels = 0;
    int ShowDoublebanner = 0;
    int ShowBanner = 0;
    int ShowMrectBannerOnPause = 0;
    int ShowMrectBannerOnComplete = 0;
    int ShowMrectBannerOnFail = 0;
    int ShowMrectBannerOnExit = 0;
    int ShowMrectAdOnAdLoading = 0;
    float TimeOfIntAdLoading = 4.0f;

    static void Describe(engine::FieldTable<ServerGameData>& t);

    // The compact JSON text, members in declared order.
    std::string ToJson() const;

    // Reads a text into a new record: matching members set their fields, other members are
    // ignored, missing ones keep the constructor defaults. A member of the wrong type, or an
    // ad-loading time past a minute, is ignored alone: its field keeps its value in
    // `current` and the read names it. Text that is not a JSON object is an error value;
    // nothing here throws.
    static ServerGameDataRead FromJson(std::string_view text, const ServerGameData& current);
    static ServerGameDataRead FromJson(std::string_view text);  // over a record of defaults
};

// A read record, or why the text could not be read.
struct ServerGameDataRead {
    std::optional<ServerGameData> value;
    std::string error;
    std::vector<std::string> ignored;  // one line for each member that was ignored
    explicit operator bool() const { return value.has_value(); }
};
