/*
 * Keeps one notice object across scene changes and shows a line of text on it for a set time.
 * Awake claims the shared Instance, OpenLink reaches the notice through it, and Say starts a timer
 * whose hide counts only while no newer line is up.
 */
#include "game/Scripts/PlayerNotice.h"

#include "engine/Engine.h"
#include "engine/Fields.h"

constexpr auto PlayerNotice::Operations() {
    return engine::OperationTable<PlayerNotice>({
        {"Hide", &PlayerNotice::Hide},
    });
}

PlayerNotice::PlayerNotice() { RegisterOperations<PlayerNotice>(); }

void PlayerNotice::Awake() {
    if (Instance.alive() && !Instance.Is(this)) {
        engine::Destroy(gameObject());
        return;
    }
    Instance = refAs<PlayerNotice>();
    engine::DontDestroyOnLoad(gameObject());
}

void PlayerNotice::Say(const std::string& line) {
    engine::Text* text = label.get();
    if (!text) return;
    text->SetText(line);
    text->gameObject().SetActive(true);
    // Real time: a notice over a paused game still goes.
    const unsigned mine = ++shown_;
    // With showSeconds at 4, lines said at 0 and 3 seconds leave two timers: the first wakes at 4,
    // finds shown_ at 2 instead of 1 and leaves the text up until 7.
    StartCoroutine([](PlayerNotice* self, unsigned which, float seconds) -> engine::Routine {
        co_await engine::WaitForSecondsRealtime(seconds);
        if (self->shown_ == which) self->Hide();
    }(this, mine, showSeconds));
}

void PlayerNotice::Hide() {
    if (engine::Text* text = label.get(); text && text->gameObject().activeSelf()) text->gameObject().SetActive(false);
}

void PlayerNotice::OpenLink(const std::string& url) {
    const bool opened = engine::Application::OpenURL(url);
    PlayerNotice* notice = Instance.get();
    if (!notice) return;
    notice->Say(opened ? "Opening " + url + " in your browser" : "No browser could be opened. The address is " + url);
}

void PlayerNotice::Describe(engine::FieldTable<PlayerNotice>& t) {
    t.Field("label", &PlayerNotice::label).Field("showSeconds", &PlayerNotice::showSeconds);
}
