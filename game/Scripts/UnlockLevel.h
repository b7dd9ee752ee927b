#pragma once
// A level button of the menu: its level is its place among its siblings. Shows its lock,
// starts the level when it is unlocked, and otherwise offers a rewarded video that grants
// one play of the level without unlocking it.
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class UnlockLevel : public engine::Component {
    DUSTLINE_COMPONENT(UnlockLevel)
public:
    int levelNo = 0;
    engine::Ref<engine::Text> levetText;
    bool isUnlocked = false;
    engine::Ref<engine::GameObject> lockImage;

    UnlockLevel();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;

    // Reads the level's unlock key and the random-level rule, sets the lock and caption.
    void CheckLevelStatus();

    static void Describe(engine::FieldTable<UnlockLevel>& t);

private:
    void PlayLevel();
    void PlayLevelByRwd();
    void SetText();

    std::string levelString;
    int levelNumberForText = 0;
};
