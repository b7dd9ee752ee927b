#pragma once
// A short line on screen that tells the player what just happened where nothing else would:
// a link being opened (or, where no browser can be started, the link's address to type in).
// One for the whole run: it lives on the first scene's objects that survive scene changes,
// and a later copy goes away. Callers skip it when it is absent.
#include <string>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class PlayerNotice : public engine::Component {
    DUSTLINE_COMPONENT(PlayerNotice)
public:
    engine::Ref<engine::Text> label;  // shown while a notice is up
    float showSeconds = 4;           // real seconds a notice stays

    static inline engine::Ref<PlayerNotice> Instance;

    PlayerNotice();
    // The operations that buttons, delayed calls and scripts reach by name, in one table.
    static constexpr auto Operations();
    void Awake() override;

    // Shows the line (replacing one that is up) for showSeconds.
    void Say(const std::string& line);
    void Hide();

    // Opens the link in the system browser and says so; where none could be started, shows
    // the address instead.
    static void OpenLink(const std::string& url);

    static void Describe(engine::FieldTable<PlayerNotice>& t);

private:
    unsigned shown_ = 0;  // notices so far; a hide meant for an earlier one is ignored
};
