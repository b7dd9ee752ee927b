#include "app/session/Layout.h"

#include <algorithm>
#include <cctype>

#include "app/view/Layout.h"
#include "engine/Assets.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"
#include "game/Level/RouteKeeper.h"
#include "game/Loading/FakeLoading.h"
#include "game/Scripts/Managers/GameManager.h"

namespace app {

using view::Element;
using view::Screen;

namespace {

using engine::GameObject;

template <class T>
T* Live(const GameObject& g) {
    T* c = g.GetComponent<T>();
    return c && c->isActiveAndEnabled() ? c : nullptr;
}

bool CarriesUi(const GameObject& g) {
    return Live<engine::Text>(g) || Live<engine::Image>(g) || Live<engine::Button>(g);
}

bool HasUiBelow(const GameObject& g) {
    if (!g.activeInHierarchy()) return false;
    if (CarriesUi(g)) return true;
    for (auto& c : g.children())
        if (!c->destroyed() && HasUiBelow(*c)) return true;
    return false;
}

std::vector<GameObject*> ActiveChildren(const GameObject& g) {
    std::vector<GameObject*> out;
    for (auto& c : g.children())
        if (!c->destroyed() && c->activeInHierarchy()) out.push_back(c.get());
    return out;
}

bool IsBar(const engine::Image& image) {
    const std::string sprite = image.sprite ? image.sprite->name : "";
    return image.fillAmount() < 1.0f || sprite.find("bar") != std::string::npos;
}

bool IsLockImage(const GameObject& g) {
    const auto* image = Live<engine::Image>(g);
    return image && ((image->sprite && image->sprite->name == "lock") || g.name().find("Lock") != std::string::npos);
}

// "RateUsButton(Clone)" -> "Rate Us"; "SettingButtonFake" (a stand-in twin) -> "Setting".
std::string Words(std::string name) {
    for (const std::string suffix : {"(Clone)", "Fake"})
        if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    if (const auto at = name.find("Button"); at != std::string::npos && name.size() > 6) name.erase(at, 6);
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '_') {
            out += ' ';
            continue;
        }
        const bool upper = std::isupper(static_cast<unsigned char>(c)) != 0;
        const bool afterLower = i > 0 && std::islower(static_cast<unsigned char>(name[i - 1])) != 0;
        if (upper && afterLower) out += ' ';
        out += c;
    }
    return out;
}

int SwapDirection(const engine::Button& button) {
    // The showroom's arrows step through the vehicles; they sit at the window's sides.
    for (auto& b : button.onClick)
        if (b.op == "SwapModel") return !b.arg.empty() && b.arg[0] == '-' ? -1 : 1;
    return 0;
}

std::string TextOf(const GameObject& g) {
    const auto* t = Live<engine::Text>(g);
    return t ? t->text() : std::string();
}

// A bare number says nothing by itself: its object's name says what it counts.
std::string ShownText(const GameObject& g) {
    const std::string text = TextOf(g);
    const bool number = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    return number ? Words(g.name()) + ": " + text : text;
}


// Reads the active UI as screens; a button's number is its place in `buttons`.
class Reader {
public:
    explicit Reader(std::vector<engine::Ref<engine::Button>>& buttons) : buttons_(buttons) {}

    // What a panel shows, as the kind of screen it is (no elements: nothing to show).
    Screen Panel(GameObject& panel) {
        Screen screen;
        screen.kind = kind_ = KindOf(panel);
        screen.caption = Words(panel.name());
        screen.path = panel.Path();
        if (CarriesUi(panel)) screen.elements.push_back(ElementOf(panel));
        Collect(panel, screen.elements);
        return screen;
    }

private:
    // The game's own references say which panel is the HUD, the driving controls, the
    // ad-loading panel or a loading screen.
    static Screen::Kind KindOf(const GameObject& panel) {
        const GameManager* gm = GameManager::Instance.get();
        if (gm && gm->hudCanvas.Is(&panel)) return Screen::Kind::Hud;
        if (gm && gm->currentCarControls.Is(&panel)) return Screen::Kind::Controls;
        if (const AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get(); ads && ads->adLoadingPanel.Is(&panel))
            return Screen::Kind::AdLoading;
        if (Live<FakeLoading>(panel) || (gm && gm->loadingScreen.Is(&panel))) return Screen::Kind::Loading;
        return Screen::Kind::Window;
    }

    // On the HUD, the route's progress bar and the signs over the road (as the route keeper
    // holds them) have places of their own, under its row.
    Element::Kind OnTheHud(const GameObject& g, Element::Kind kind) const {
        const RouteKeeper* keeper = RouteKeeper::Instance.get();
        if (kind_ != Screen::Kind::Hud || !keeper) return kind;
        if (const engine::Image* bar = keeper->progressBar.get(); bar && &bar->gameObject() == &g) return Element::Kind::Progress;
        const engine::Text* notice = keeper->resetNotice.get();
        if (keeper->wrongWaySign.Is(&g) || (notice && &notice->gameObject() == &g)) return Element::Kind::Sign;
        return kind;
    }

    // A driving control in words, with the keys that drive as it does.
    static std::string KeyHint(const GameObject& control) {
        static const std::pair<const char*, const char*> keys[] = {
            {"Accelerate", "Up / W"}, {"Brake", "Down / S"}, {"Left", "Left / A"}, {"Right", "Right / D"}};
        std::string label = Words(control.name());
        for (auto& [name, key] : keys)
            if (control.name() == name) label += std::string("  [") + key + "]";
        return label;
    }

    Element ButtonOf(GameObject& g) {
        auto* b = g.GetComponent<engine::Button>();
        Element e;
        e.side = SwapDirection(*b);
        e.kind = e.side ? Element::Kind::Arrow : Element::Kind::Button;
        e.text = ButtonLabel(g);
        e.detail = ButtonDetail(g);
        e.enabled = b->interactable;
        for (GameObject* c : ActiveChildren(g))
            if (IsLockImage(*c)) e.locked = true;
        if (const auto* image = Live<engine::Image>(g); image && image->sprite)
            e.selected = image->sprite->name.find("selected") != std::string::npos;
        e.button = int(buttons_.size());
        buttons_.push_back(b->refAs<engine::Button>());
        e.path = g.Path();
        return e;
    }

    // An image: a bar, a lock or a box, with its caption (none for a lone loading bar; a
    // lock says what it means).
    Element ImageOf(const GameObject& g) const {
        const auto* image = Live<engine::Image>(g);
        const bool bar = image && IsBar(*image);
        const std::string& name = g.name();
        const bool plainBar = name.find("Bar") != std::string::npos || name.find("Filler") != std::string::npos;
        Element e;
        e.kind = OnTheHud(g, bar ? Element::Kind::Bar : IsLockImage(g) ? Element::Kind::Lock : Element::Kind::Box);
        e.text = kind_ == Screen::Kind::Controls ? KeyHint(g) : IsLockImage(g) ? "LOCKED" : bar && plainBar ? "" : Words(name);
        e.fill = image ? image->fillAmount() : 1.0f;
        e.path = g.Path();
        return e;
    }

    Element TextElement(const GameObject& g, Element::Kind kind) const {
        Element e;
        e.kind = OnTheHud(g, kind);
        e.text = ShownText(g);
        e.path = g.Path();
        return e;
    }

    Element ElementOf(GameObject& g) {
        if (Live<engine::Button>(g)) return ButtonOf(g);
        if (Live<engine::Image>(g)) return ImageOf(g);
        return TextElement(g, Element::Kind::Text);
    }

    void CollectNestedButtons(GameObject& g, std::vector<Element>& into) {
        for (GameObject* c : ActiveChildren(g)) {
            if (Live<engine::Button>(*c)) into.push_back(ButtonOf(*c));
            CollectNestedButtons(*c, into);
        }
    }

    // A container of several buttons (the modes, the levels) or of plain images (the health
    // ticks) is one grid; scenery without any UI (the showroom's vehicles) is what is on
    // display.
    bool AsGrid(GameObject& g, std::vector<Element>& into) {
        if (CarriesUi(g)) return false;
        std::vector<GameObject*> buttons, boxes;
        for (GameObject* c : ActiveChildren(g)) {
            if (Live<engine::Button>(*c)) buttons.push_back(c);
            else if (auto* image = Live<engine::Image>(*c); image && !IsBar(*image)) boxes.push_back(c);
        }
        Element grid;
        grid.kind = Element::Kind::Grid;
        grid.path = g.Path();
        if (buttons.size() >= 2) {
            for (GameObject* b : buttons) grid.members.push_back(ButtonOf(*b));
            into.push_back(std::move(grid));
            return true;
        }
        if (!boxes.empty() && buttons.empty() && boxes.size() == ActiveChildren(g).size()) {
            for (GameObject* b : boxes) grid.members.push_back(ImageOf(*b));
            into.push_back(std::move(grid));
            return true;
        }
        if (!ActiveChildren(g).empty() && !HasUiBelow(g)) {
            for (GameObject* c : ActiveChildren(g)) {
                Element shown;
                shown.kind = Element::Kind::Display;
                shown.text = Words(c->name());
                shown.path = c->Path();
                into.push_back(std::move(shown));
            }
            return true;
        }
        return false;
    }

    void Collect(GameObject& g, std::vector<Element>& into) {
        for (GameObject* c : ActiveChildren(g)) {
            if (Live<engine::Button>(*c)) {
                into.push_back(ButtonOf(*c));
                CollectNestedButtons(*c, into);
                continue;
            }
            if (auto* t = Live<engine::Text>(*c)) {
                if (!t->text().empty()) {
                    const bool first = std::none_of(into.begin(), into.end(), [](const Element& e) {
                        return e.kind != Element::Kind::Arrow;
                    });
                    // A rating (the complete panel's stars) reads as large as a heading.
                    into.push_back(TextElement(*c, first || view::IsRating(t->text()) ? Element::Kind::Heading : Element::Kind::Text));
                }
            } else if (Live<engine::Image>(*c)) {
                if (c->name() != "Background") into.push_back(ImageOf(*c));
            } else if (AsGrid(*c, into)) {
                continue;
            }
            Collect(*c, into);
        }
    }

    std::vector<engine::Ref<engine::Button>>& buttons_;
    Screen::Kind kind_ = Screen::Kind::Window;
};

// The roots that hold UI, in drawing order (the persistent scene's after the active one's);
// the ad manager's banner and MREC backings are drawn as the ads themselves.
std::vector<GameObject*> UiRoots(engine::Engine& engine) {
    std::vector<GameObject*> roots;
    auto gather = [&](const engine::Scene& scene) {
        for (auto& r : scene.roots())
            if (!r->destroyed() && HasUiBelow(*r)) roots.push_back(r.get());
    };
    if (const engine::Scene* active = engine.activeScene()) gather(*active);
    gather(engine.persistentScene());
    return roots;
}

bool IsAdBacking(const GameObject& g) {
    const AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get();
    if (!ads) return false;
    for (const auto* r : {&ads->topBar, &ads->bottomBar, &ads->rectBg, &ads->rectTRBg})
        if (r->Is(&g)) return true;
    return false;
}


}  // namespace

std::string ButtonLabel(const GameObject& button) {
    std::string label;
    bool struck = false;
    for (GameObject* c : ActiveChildren(button)) {
        const std::string text = TextOf(*c);
        // A strike mark over a toggle (the settings' sound and vibration) means it is off.
        if (text == "/") struck = true;
        else if (label.empty()) label = text;
    }
    if (label.empty()) label = Words(button.name());
    return struck ? label + " (off)" : label;
}

std::string ButtonDetail(const GameObject& button) {
    bool first = true;
    for (GameObject* c : ActiveChildren(button)) {
        const std::string text = TextOf(*c);
        if (text.empty() || text == "/") continue;
        if (!first) return text;
        first = false;
    }
    return {};
}

LaidOut LayOut(engine::Engine& engine, int width, int height, const view::AdsOnScreen& ads,
               const view::MeasureText& measure) {
    LaidOut out;
    Reader reader(out.buttons);
    std::vector<Screen> screens;
    for (GameObject* root : UiRoots(engine))
        for (GameObject* panel : ActiveChildren(*root))
            if (!IsAdBacking(*panel) && HasUiBelow(*panel)) screens.push_back(reader.Panel(*panel));
    out.widgets = view::LayOut(screens, width, height, ads, measure);
    return out;
}

}  // namespace app
