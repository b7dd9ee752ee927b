#pragma once
// A mode button of the menu: shows its lock, enters the mode when it is unlocked, and
// otherwise offers a rewarded video that unlocks the mode for good.
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class UnlockMode : public engine::Component {
    DUSTLINE_COMPONENT(UnlockMode)
public:
    std::string modeName;
    engine::Ref<engine::Text> modeText;
    bool isUnlocked = false;
    engine::Ref<engine::GameObject> lockImage;

    UnlockMode();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Start() override;

    // Reads the mode's unlock key and sets the lock and the caption.
    void CheckModeStatus();

    static void Describe(engine::FieldTable<UnlockMode>& t);

private:
    void SelectMode();
    void UnlockingMode();
    void SetText();

    std::string modeString;
};
