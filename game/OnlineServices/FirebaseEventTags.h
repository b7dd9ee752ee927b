/*
 * Keeps the fixed texts of the analytics event names in one place; the joining is left to the
 * caller, so that LevelStarted with 3 gives LVL_ST_3.
 */
#pragma once
// Analytics event names: whole names, prefixes joined to a number, suffixes after a name.
#include <string>

struct FirebaseEventTags {
    // No object can be made: the texts are reached through the type name alone.
    FirebaseEventTags() = delete;

    // Being static inline, each text is one object shared by every source file that includes this
    // header. They are built at program start, so a static initialiser in another file must not
    // count on them.
    static inline const std::string LoadingStarted = "ST_LD_";
    static inline const std::string LoadingEnded = "END_LD_";
    // The service tells events apart by their exact name, so changing a text starts a new event
    // beside the old one.
    static inline const std::string MainMenuOpened = "MM_ST";
    static inline const std::string LevelSelectionOpened = "LS_ST";
    static inline const std::string ModeSelectionOpened = "MS_ST";
    static inline const std::string CarSelectionOpened = "CS_ST";
    static inline const std::string CarSelected = "_Selected";
    static inline const std::string CarUnlockedWithAd = "_Unlocked";
    static inline const std::string GamePaused = "GP_PAUSED";
    static inline const std::string LevelStarted = "LVL_ST_";
    static inline const std::string LevelCompleted = "LVL_CMP_";
    static inline const std::string LevelFailed = "LVL_FAILD_";
    static inline const std::string SettingPanelOpened = "GP_SETTING_PANEL_OPENED";
    static inline const std::string SettingPanelClosed = "GP_SETTING_PANEL_CLOSED";
    static inline const std::string TouchControlsSelected = "TOUCH_CONTROLS_SELECTED";
    static inline const std::string SteeringWheelControlsSelected = "WHEEL_CONTROLS_SELECTED";
    static inline const std::string GyroControlsSelected = "GYRO_CONTROLS_SELECTED";
    static inline const std::string CarGiveAwayPanelOpened = "GIVEAWAY_PANEL_OPENED";
    static inline const std::string CarGiveAwayAdButtonClicked = "GIVEAWAY_AD_BTN_CLICKED";
    static inline const std::string CarGiveAwayUnlocked = "_GA_UNL";
    static inline const std::string CarGiveAwayPanelClosed = "GIVEAWAY_PANEL_CLOSED";
};
