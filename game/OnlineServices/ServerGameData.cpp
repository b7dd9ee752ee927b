#include "game/OnlineServices/ServerGameData.h"

#include "engine/Fields.h"

// The switches count as on only at exactly 1 and the level clamps the tick count, so any
// 32-bit value serves them. The other two numbers bound something the player waits for: a
// video count for the giveaway, and the seconds the ad-loading panel holds the game.
constexpr int kMaxGiveawayVideos = 100;
constexpr float kMaxAdLoadingSeconds = 30.0f;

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
        .Field("AdsToUnlockGiveAwayCar", &S::AdsToUnlockGiveAwayCar, 0, kMaxGiveawayVideos)
        .Field("RandomizeGameLevels", &S::RandomizeGameLevels)
        .Field("ShowDoublebanner", &S::ShowDoublebanner)
        .Field("ShowBanner", &S::ShowBanner)
        .Field("ShowMrectBannerOnPause", &S::ShowMrectBannerOnPause)
        .Field("ShowMrectBannerOnComplete", &S::ShowMrectBannerOnComplete)
        .Field("ShowMrectBannerOnFail", &S::ShowMrectBannerOnFail)
        .Field("ShowMrectBannerOnExit", &S::ShowMrectBannerOnExit)
        .Field("ShowMrectAdOnAdLoading", &S::ShowMrectAdOnAdLoading)
        .Field("TimeOfIntAdLoading", &S::TimeOfIntAdLoading, 0.0f, kMaxAdLoadingSeconds);
}

std::string ServerGameData::ToJson() const { return engine::WriteFields(*this).dump(); }

ServerGameDataRead ServerGameData::FromJson(std::string_view text) {
    const engine::Json j = engine::Json::parse(text, nullptr, false);
    if (j.is_discarded()) return {std::nullopt, "the settings text is not valid JSON"};
    if (!j.is_object()) return {std::nullopt, "the settings text is not a JSON object"};
    engine::LoadContext ctx;
    ctx.file = "settings";
    ctx.allowUnknownFields = true;
    ServerGameData record;
    if (!engine::ReadFields(record, j, ctx)) return {std::nullopt, ctx.error};
    return {record, {}};
}
