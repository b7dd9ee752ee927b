#include "game/Scripts/UserConsent.h"

#include "engine/Engine.h"
#include "engine/Fields.h"
#include "engine/Log.h"
#include "engine/PlayerPrefs.h"
#include "game/AdsWrapper/KestrelAdsHelperClass.h"
#include "game/Scripts/GlobalPrefs.h"
#include "game/Scripts/Placement.h"
#include "game/Scripts/PlayerNotice.h"

using placement::SetActive;

constexpr auto UserConsent::Operations() {
    return engine::OperationTable<UserConsent>({
        {"OnClickYes", &UserConsent::OnClickYes},
        {"OnClickNo", &UserConsent::OnClickNo},
        {"OpenPrivacyPolicy", &UserConsent::OpenPrivacyPolicy},
    });
}

UserConsent::UserConsent() { RegisterOperations<UserConsent>(); }

void UserConsent::Describe(engine::FieldTable<UserConsent>& t) {
    t.Field("TermsPanel", &UserConsent::TermsPanel)
        .Field("LoadingPanel", &UserConsent::LoadingPanel)
        .Field("privacyLink", &UserConsent::privacyLink);
}

void UserConsent::Start() {
    // The system shows its own dialog; its answer is not awaited.
    engine::Device& device = engine::Engine::Current().device();
    if (!device.HasPermission(kNotificationPermission)) device.RequestPermission(kNotificationPermission);

    if (engine::PlayerPrefs::GetInt(GlobalPrefs::UserConsent) != 0) {
        SetActive(TermsPanel, false);
        ShowLoading();
    } else {
        SetActive(TermsPanel, true);
    }
    // The ad service starts on every launch, before any answer and whatever was stored.
    KestrelAdsHelperClass::InitializeWrapper(false);
    // A rewarded play cut short by the last exit does not carry over.
    engine::PlayerPrefs::SetInt("RewardedLevel", 0);
}

void UserConsent::OnClickYes() {
    if (answered_) return;
    answered_ = true;
    engine::PlayerPrefs::SetInt(GlobalPrefs::UserConsent, 1);
    SetActive(TermsPanel, false);
    ShowLoading();
}

// Nothing is stored, so the terms come back on the next launch.
void UserConsent::OnClickNo() {
    if (answered_) return;
    answered_ = true;
    SetActive(TermsPanel, false);
    ShowLoading();
}

void UserConsent::OpenPrivacyPolicy() { PlayerNotice::OpenLink(privacyLink); }

void UserConsent::ShowLoading() {
    if (auto* loading = LoadingPanel.get()) loading->SetActive(true);
    else engine::LogError("UserConsent: the loading screen is missing; the menu cannot be reached");
}
