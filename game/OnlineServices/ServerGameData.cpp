#include "game/OnlineServices/ServerGameData.h"

#include <limits>

#include "engine/Fields.h"

// The switches count as on only at exactly 1, the level clamps the tick count, and the
// giveaway offer takes any video count (0 or less unlocks at the first press), so any
// 32-bit value serves them. Only the ad-loading pause is bounded: the game stands still
// behind its panel for that long, and past a minute it would seem to hang.
constexpr float kMaxAdLoadingSeconds = 60.0f;

void ServerGameData::Describe(engine::FieldTable<ServerGameData>& t) {
    using S = ServerGameData;
    t.Field("ShowOpenAdInMMScene", &S::ShowOpenAdInMMScene)
        .Field("ShowRectBannerOnLoading", &S::ShowRectBannerOnLoading)
        .Field("ShowMMExitAd", &S::ShowMMExitAd)
        .Field("ShowMainM_NextBtnAd", &S::ShowMainM_NextBtnAd)
        .Field("ShowCarSel_NextBtnAd", &S::ShowCarSel_NextBtnAd)
        .Field("ModeSelectBtnAd", &S::ModeSelectBtnAd)
        .Field("MMLevelPlayAd", &S::MMLevelPlayAd)
        .Field("LevelComplete_NextAd", &S::LevelComplete_NextAd)
        .Field("ShowRestartBtnAd", &S::ShowRestartBtnAd)
        .Field("ShowHomeBtnAd", &S::ShowHomeBtnAd)
        .Field("vehicleDamageTickCount", &S::vehicleDamageTickCount)
        .Field("ShowGPPauseAd", &S::ShowGPPauseAd)
        .Field("ShowGPLevelCompleteAd", &S::ShowGPLevelCompleteAd)
        .Field("ShowGPLevelFailAd", &S::ShowGPLevelFailAd)
        .Field("LevelReviveNoBtnAd", &S::LevelReviveNoBtnAd)
        .Field("AdsToUnlockGiveAwayCar", &S::AdsToUnlockGiveAwayCar)
        .Field("RandomizeGameLevels", &S::RandomizeGameLevels)
        .Field("ShowDoublebanner", &S::ShowDoublebanner)
        .Field("ShowBanner", &S::ShowBanner)
        .Field("ShowMrectBannerOnPause", &S::ShowMrectBannerOnPause)
        .Field("ShowMrectBannerOnComplete", &S::ShowMrectBannerOnComplete)
        .Field("ShowMrectBannerOnFail", &S::ShowMrectBannerOnFail)
        .Field("ShowMrectBannerOnExit", &S::ShowMrectBannerOnExit)
        .Field("ShowMrectAdOnAdLoading", &S::ShowMrectAdOnAdLoading)
        .Field("TimeOfIntAdLoading", &S::TimeOfIntAdLoading, std::numeric_limits<float>::lowest(), kMaxAdLoadingSeconds);
}

std::string ServerGameData::ToJson() const { return engine::WriteFields(*this).dump(); }

ServerGameDataRead ServerGameData::FromJson(std::string_view text, const ServerGameData& current) {
    const engine::Json j = engine::Json::parse(text, nullptr, false);
    if (j.is_discarded()) return {std::nullopt, "the settings text is not valid JSON", {}};
    if (!j.is_object()) return {std::nullopt, "the settings text is not a JSON object", {}};
    ServerGameData record;
    ServerGameDataRead read;
    engine::CloneContext clone;
    for (const auto& entry : engine::TableOf<ServerGameData>().entries()) {
        const auto member = j.find(entry.name);
        if (member == j.end()) continue;  // the constructor's default stands
        engine::LoadContext ctx;
        ctx.file = "settings";
        ctx.field = entry.name;
        if (!entry.read(record, *member, ctx)) {
            // One bad value costs only its own field, which keeps the value it had.
            entry.copy(record, current, clone);
            read.ignored.push_back(ctx.error);
        }
    }
    read.value = record;
    return read;
}

ServerGameDataRead ServerGameData::FromJson(std::string_view text) { return FromJson(text, ServerGameData{}); }
