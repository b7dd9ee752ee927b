#pragma once
// The first scene's start-up screen: asks for the notification permission, starts the ad
// service, clears the rewarded-play marker, and shows the terms until the player has once
// agreed; then the loading screen goes on to the menu.
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"

class UserConsent : public engine::Component {
    DUSTLINE_COMPONENT(UserConsent)
public:
    static inline const std::string kNotificationPermission = "android.permission.POST_NOTIFICATIONS";

    engine::Ref<engine::GameObject> TermsPanel;
    engine::Ref<engine::GameObject> LoadingPanel;
    std::string privacyLink;

    UserConsent();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;

    void OnClickYes();
    void OnClickNo();
    void OpenPrivacyPolicy();

    static void Describe(engine::FieldTable<UserConsent>& t);

private:
    void ShowLoading();

    // The terms are answered once: a second tap (two in one frame) stores nothing more.
    bool answered_ = false;
};
