/*
 * Holds the keys as shared string constants, so the code that writes a value and the code that
 * reads it back cannot differ in spelling. The text itself is what the store knows: change one and
 * the value saved under the old text is no longer found.
 */
#pragma once
// The names of every persisted player-state key (and key prefix). Three more keys are
// spelled out where they are used: "RewardedLevel", "InterCount" and "Ridge_320".
#include <string>

struct GlobalPrefs {
    GlobalPrefs() = delete;

    static inline const std::string FIRSTPLAY = "FirstPlay";
    static inline const std::string UserConsent = "UserConsent";
    static inline const std::string PlayerCoins = "PlayerCoins";
    static inline const std::string CurrentLevel = "CurrentLevel";
    static inline const std::string LevelCount = "LevelCount";
    static inline const std::string CurrentMode = "CurrentMode";
    // A number is appended: finishing level index 4 in normal order writes GlobalLevel_5.
    static inline const std::string SingleLevelID = "GlobalLevel_";
    static inline const std::string SingleModeID = "GlobalMode_";
    static inline const std::string currentCarIndex = "currentCarIndex";
    // Completed with a vehicle index, as in JeepCar_3; non-zero marks that vehicle as owned.
    static inline const std::string JeepCarID = "JeepCar_";
    static inline const std::string JeepCarWatchedAds = "JeepCarWatchedAds";
    static inline const std::string currentvehicleControlsType = "currentControls";
    static inline const std::string GameSoundStatus = "GameSoundStatus";
    static inline const std::string GameVibrateStatus = "GameVibrateStatus";
    static inline const std::string SettingOpened = "SettingOpened";
    static inline const std::string RandomLevelCount = "RandomLevelCount";
    static inline const std::string SelectedRandomLevelNumber = "RandomLevelNumber";
    static inline const std::string RandomLevelCompleted = "RandomLevelCompleted";
};
