#include "app/session/Layout.h"

#include <algorithm>
#include <cctype>

#include "engine/Assets.h"
#include "game/AdsWrapper/AdsManagerWrapper.h"

namespace app {

using view::AdsOnScreen;
using view::IsRating;
using view::LabelPlace;
using view::MeasureText;
using view::Rect;
using view::TextSize;
using view::Widget;

namespace {

using engine::GameObject;

constexpr int kBannerReserve = 64;  // the banner's strip; the HUD and the windows keep below it
constexpr int kTopMargin = 16;      // the top edge where no banner shows
constexpr int kMargin = 24;
constexpr int kPad = 20;
constexpr int kGap = 10;
constexpr int kButtonHeight = 44;
constexpr int kTextSize = 18;
constexpr int kHeadingSize = 30;
constexpr int kDisplayHeight = 72;  // the least room for what a window has on display
constexpr int kNarrowArrowHeight = 72;
// A window too short for its panel: closer rows and smaller grid cells (the level numbers).
constexpr int kCompactGap = 6;
constexpr int kCompactCell = 52;
constexpr int kCompactCellHeight = 40;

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

// One thing a panel shows, before it has a place.
struct Item {
    enum class Kind { Heading, Text, Bar, Box, Button, Grid, Arrow, Display, BarPair };
    Item(Kind k, GameObject* o, std::vector<GameObject*> m = {}, int s = 0)
        : kind(k), object(o), members(std::move(m)), side(s) {}
    Kind kind;
    GameObject* object = nullptr;
    std::vector<GameObject*> members;  // Grid: its buttons or boxes
    int side = 0;                      // Arrow: -1 left, 1 right
    int columns = 0;                   // Grid: how many a row (0: as many as fit)
    int rowHeight = 0;                 // Arrow: the row it takes with its twin (0: none, beside the display)
};

void CollectNestedButtons(GameObject& g, std::vector<Item>& items) {
    for (GameObject* c : ActiveChildren(g)) {
        if (auto* b = Live<engine::Button>(*c)) {
            const int side = SwapDirection(*b);
            items.push_back({side ? Item::Kind::Arrow : Item::Kind::Button, c, {}, side});
        }
        CollectNestedButtons(*c, items);
    }
}

// A container of several buttons (the modes, the levels) or of plain images (the health
// ticks) is one grid.
bool AsGrid(GameObject& g, std::vector<Item>& items) {
    if (CarriesUi(g)) return false;
    std::vector<GameObject*> buttons, boxes;
    for (GameObject* c : ActiveChildren(g)) {
        if (Live<engine::Button>(*c)) buttons.push_back(c);
        else if (auto* image = Live<engine::Image>(*c); image && !IsBar(*image)) boxes.push_back(c);
    }
    if (buttons.size() >= 2) {
        items.push_back({Item::Kind::Grid, &g, buttons});
        return true;
    }
    if (!boxes.empty() && buttons.empty() && boxes.size() == ActiveChildren(g).size()) {
        items.push_back({Item::Kind::Grid, &g, boxes});
        return true;
    }
    // Scenery without any UI (the showroom's vehicles): what is on display, by name.
    if (!ActiveChildren(g).empty() && !HasUiBelow(g)) {
        for (GameObject* c : ActiveChildren(g)) items.push_back({Item::Kind::Display, c});
        return true;
    }
    return false;
}

void Collect(GameObject& g, std::vector<Item>& items) {
    for (GameObject* c : ActiveChildren(g)) {
        if (auto* b = Live<engine::Button>(*c)) {
            const int side = SwapDirection(*b);
            items.push_back({side ? Item::Kind::Arrow : Item::Kind::Button, c, {}, side});
            CollectNestedButtons(*c, items);
            continue;
        }
        if (auto* t = Live<engine::Text>(*c)) {
            if (!t->text().empty()) {
                const bool first = std::none_of(items.begin(), items.end(), [](const Item& i) {
                    return i.kind != Item::Kind::Arrow;
                });
                // A rating (the complete panel's stars) reads as large as a heading.
                items.push_back({first || IsRating(t->text()) ? Item::Kind::Heading : Item::Kind::Text, c});
            }
        } else if (auto* image = Live<engine::Image>(*c)) {
            if (c->name() != "Background") items.push_back({IsBar(*image) ? Item::Kind::Bar : Item::Kind::Box, c});
        } else if (AsGrid(*c, items)) {
            continue;
        }
        Collect(*c, items);
    }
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

class Builder {
public:
    Builder(int width, int height, const MeasureText& measure, LaidOut& out, bool banner)
        : width_(width), height_(height), top_(banner ? kBannerReserve : kTopMargin), measure_(measure),
          out_(out.widgets), buttons_(out.buttons) {}

    void Panel(GameObject& panel) {
        std::vector<Item> items;
        if (CarriesUi(panel)) items.push_back(ItemFor(panel));
        Collect(panel, items);
        if (items.empty()) return;
        if (panel.name() == "HUD") return Hud(panel, items);
        if (panel.name() == "Controls") return Controls(panel, items);
        Column(panel, items, IsScreen(panel), IsOverlay(panel));
    }

    void Ads(const AdsOnScreen& ads) {
        if (ads.banner) {
            const int h = 56;
            Add({Widget::Kind::Ad, {0, ads.bannerAtBottom ? height_ - h : 0, width_, h}, "Banner ad", 18});
        }
        if (ads.mrec) {
            const int w = std::min(300, width_ / 3), h = w * 250 / 300;
            Add({Widget::Kind::Ad, {width_ - w - 16, height_ - h - 16, w, h}, "MREC ad", 18});
        }
        if (!ads.fullScreen.empty()) {
            const std::string label = ads.fullScreen == "interstitial" ? "Interstitial"
                                      : ads.fullScreen == "rewarded"   ? "Rewarded video"
                                                                       : "App-open ad";
            Add({Widget::Kind::Ad, {0, 0, width_, height_}, label, 40});
        }
    }

private:
    static Item ItemFor(GameObject& g) {
        if (Live<engine::Button>(g)) return {Item::Kind::Button, &g};
        if (auto* image = Live<engine::Image>(g)) return {IsBar(*image) ? Item::Kind::Bar : Item::Kind::Box, &g};
        return {Item::Kind::Text, &g};
    }

    static bool IsOverlay(const GameObject& panel) {
        const AdsManagerWrapper* ads = AdsManagerWrapper::Instance.get();
        return ads && ads->adLoadingPanel.Is(&panel);
    }

    static bool IsScreen(const GameObject& panel) {
        // A loading screen covers everything: it has a full-size background image.
        for (GameObject* c : ActiveChildren(panel))
            if (c->name() == "Background" && Live<engine::Image>(*c)) return true;
        return panel.name().find("Loading") != std::string::npos && panel.name() != "AdLoadingPanel";
    }

    Widget& Add(Widget w) {
        out_.push_back(std::move(w));
        return out_.back();
    }

    void AddButton(GameObject& g, Rect r, int fontSize = kTextSize) {
        auto* b = g.GetComponent<engine::Button>();
        Widget w{Widget::Kind::Button, r, ButtonLabel(g), fontSize};
        w.detail = ButtonDetail(g);
        w.enabled = b->interactable;
        for (GameObject* c : ActiveChildren(g))
            if (IsLockImage(*c)) w.locked = true;
        if (const auto* image = Live<engine::Image>(g); image && image->sprite)
            w.selected = image->sprite->name.find("selected") != std::string::npos;
        w.button = int(buttons_.size());
        buttons_.push_back(b->refAs<engine::Button>());
        w.path = g.Path();
        // No word of the label broken inside itself: a smaller size where it would be.
        const LabelPlace place = view::PlaceLabel(w);
        if (w.detail.empty()) w.fontSize = view::FitSize(measure_, w.label, fontSize, place.room, place.wrap);
        Add(std::move(w));
    }

    void AddText(GameObject& g, Rect r, int fontSize) {
        const std::string text = ShownText(g);
        Widget w{IsRating(text) ? Widget::Kind::Rating : Widget::Kind::Text, r, text, fontSize};
        w.path = g.Path();
        Add(std::move(w));
    }

    void AddImage(GameObject& g, Rect r) {
        const auto* image = g.GetComponent<engine::Image>();
        const bool bar = image && IsBar(*image);
        // A lone loading bar needs no caption; a lock says what it means.
        const std::string& name = g.name();
        const bool plainBar = name.find("Bar") != std::string::npos || name.find("Filler") != std::string::npos;
        const bool lock = IsLockImage(g);
        const std::string label = lock ? "LOCKED" : bar && plainBar ? "" : Words(name);
        Widget w{bar ? Widget::Kind::Bar : lock ? Widget::Kind::Lock : Widget::Kind::Box, r, label, 14};
        w.fill = image ? image->fillAmount() : 1.0f;
        w.path = g.Path();
        Add(std::move(w));
    }

    int GridColumns(std::size_t n, int inner) const {
        const int cell = compact_ ? kCompactCell : 72;
        const int fit = std::max(1, (inner + gap_) / (cell + gap_));
        const int most = n <= 4 ? 4 : compact_ ? 10 : 6;
        return static_cast<int>(std::min<std::size_t>(n, static_cast<std::size_t>(std::min(fit, most))));
    }
    int CellHeight() const { return compact_ ? kCompactCellHeight : kButtonHeight; }
    // A rating takes a heading's size while the window has room for it.
    int HeadingSize(const Item& item) const {
        return compact_ && IsRating(TextOf(*item.object)) ? kTextSize : kHeadingSize;
    }

    int ItemHeight(const Item& item, int inner) const {
        switch (item.kind) {
            case Item::Kind::Heading: return measure_(ShownText(*item.object), HeadingSize(item), inner).h;
            case Item::Kind::Text: return measure_(ShownText(*item.object), kTextSize, inner).h;
            case Item::Kind::Bar:
            case Item::Kind::BarPair: return 24;
            case Item::Kind::Box: return 28;
            case Item::Kind::Button: return kButtonHeight;
            case Item::Kind::Arrow: return item.rowHeight;
            case Item::Kind::Display: return displayHeight_;
            case Item::Kind::Grid: {
                const int cols = item.columns > 0 ? item.columns : GridColumns(item.members.size(), inner);
                const int rows = static_cast<int>((item.members.size() + static_cast<std::size_t>(cols) - 1) /
                                                  static_cast<std::size_t>(cols));
                const int cellHeight = item.columns > 0 ? kButtonHeight : CellHeight();
                return rows * cellHeight + (rows - 1) * gap_;
            }
        }
        return 0;
    }

    // A window or panel: its items one under another, centred; a loading screen covers
    // the whole window.
    void Column(GameObject& panel, std::vector<Item> items, bool screen, bool overlay) {
        // Room for the showroom's arrows beside the panel where the window is wide enough.
        const bool arrows = std::any_of(items.begin(), items.end(), [](const Item& i) { return i.kind == Item::Kind::Arrow; });
        int sides = arrows && width_ >= 640 ? 200 : 0;
        int w = screen ? std::min(760, width_ * 2 / 3) : std::min(600, width_ - 2 * kMargin - sides);
        int inner = w - 2 * kPad;
        auto measureColumn = [&] {
            int contentHeight = 0, rows = 0;
            for (const Item& item : items) {
                const int h = ItemHeight(item, inner);
                if (h > 0) {
                    contentHeight += h;
                    ++rows;
                }
            }
            return 2 * kPad + contentHeight + std::max(0, rows - 1) * gap_;
        };
        // What is on display (the showroom's vehicle) takes the room the window has to spare.
        displayHeight_ = kDisplayHeight;
        compact_ = false;
        gap_ = kGap;
        const auto displays = std::count_if(items.begin(), items.end(), [](const Item& i) {
            return i.kind == Item::Kind::Display;
        });
        // Arrows inside a narrow panel with nothing on display between them: a row of
        // their own, clear of the buttons.
        if (arrows && sides == 0 && displays == 0) {
            for (Item& item : items)
                if (item.kind == Item::Kind::Arrow) {
                    item.rowHeight = kNarrowArrowHeight;
                    break;
                }
        }
        int panelHeight = measureColumn();
        // A panel over the driving HUD (the settings) keeps clear of the HUD's row.
        const int top = !screen && !overlay && hudBottom_ > top_ ? hudBottom_ : top_;
        const int room = height_ - top - kMargin;
        if (panelHeight > room) {
            // A short window: buttons one under another go side by side, two a row.
            PairButtons(items);
            panelHeight = measureColumn();
        }
        if (panelHeight > room) {
            // Still too tall: closer rows, bars two a row, smaller grid cells, and the
            // arrows inside the panel for the width the bars' captions need.
            compact_ = true;
            gap_ = kCompactGap;
            if (sides > 0 && !screen) {
                sides = 0;
                w = std::min(600, width_ - 2 * kMargin);
                inner = w - 2 * kPad;
            }
            PairBars(items);
            panelHeight = measureColumn();
        }
        if (panelHeight > room && top > top_) {
            // Still too tall under the HUD: the buttons three a row.
            PairButtons(items, 3);
            panelHeight = measureColumn();
        }
        if (displays > 0) {
            const int spare = room - panelHeight;
            displayHeight_ += std::clamp(spare, 0, 240) / int(displays);
            panelHeight = measureColumn();
        }
        const int x = (width_ - w) / 2;
        const int y = panelHeight <= room && top > top_ ? std::max(top, top_ + (height_ - top_ - panelHeight) / 2)
                                                         : std::max(top_, top_ + (height_ - top_ - panelHeight) / 2);

        // A panel over another one (the exit question over the showroom) dims it and keeps
        // its clicks.
        if (!screen && panels_ > 0) overlay = true;
        ++panels_;
        if (screen || overlay) {
            Widget veil{screen ? Widget::Kind::Screen : Widget::Kind::Overlay, {0, 0, width_, height_}, "", 14};
            veil.path = panel.Path();
            Add(std::move(veil));
        }
        if (!screen) {
            Widget backing{Widget::Kind::Panel, {x, y, w, panelHeight}, Words(panel.name()), 14};
            backing.path = panel.Path();
            Add(std::move(backing));
        }

        int cy = y + kPad;
        int arrowCentre = y + panelHeight / 2;
        for (const Item& item : items) {
            const int h = ItemHeight(item, inner);
            const Rect full{x + kPad, cy, inner, h};
            switch (item.kind) {
                case Item::Kind::Heading: AddText(*item.object, full, HeadingSize(item)); break;
                case Item::Kind::Text: AddText(*item.object, full, kTextSize); break;
                case Item::Kind::Bar:
                case Item::Kind::Box: AddImage(*item.object, full); break;
                case Item::Kind::BarPair: {
                    const int half = (inner - gap_) / 2;
                    AddImage(*item.members[0], {full.x, cy, half, h});
                    AddImage(*item.members[1], {full.x + half + gap_, cy, half, h});
                    break;
                }
                case Item::Kind::Button: {
                    const int bw = std::min(inner, 340);
                    AddButton(*item.object, {x + (w - bw) / 2, cy, bw, h});
                    break;
                }
                case Item::Kind::Arrow: {
                    // Inside a narrow panel they keep small, at the sides of what is on display.
                    if (item.rowHeight > 0) arrowCentre = cy + item.rowHeight / 2;
                    const int aw = sides == 0 ? 48 : 80, ah = sides == 0 ? kNarrowArrowHeight : 120;
                    const int ax = sides == 0 ? (item.side < 0 ? x + 4 : x + w - aw - 4)
                                   : item.side < 0 ? std::max(8, x - aw - 24) : std::min(width_ - aw - 8, x + w + 24);
                    AddButton(*item.object, {ax, arrowCentre - ah / 2, aw, ah}, sides == 0 ? 28 : 40);
                    break;
                }
                case Item::Kind::Grid: Grid(item, full); break;
                case Item::Kind::Display: {
                    const int dw = inner;
                    Widget shown{Widget::Kind::Box, {x + (w - dw) / 2, cy, dw, h}, Words(item.object->name()), 26};
                    shown.path = item.object->Path();
                    Add(std::move(shown));
                    arrowCentre = cy + h / 2;  // the arrows step through what is on display
                    break;
                }
            }
            if (h > 0) cy += h + gap_;
        }
    }

    void Grid(const Item& item, Rect area) {
        const int cols = item.columns > 0 ? item.columns : GridColumns(item.members.size(), area.w);
        const int cellHeight = item.columns > 0 ? kButtonHeight : CellHeight();
        const int cw = std::min(item.columns > 0 ? 260 : 180, (area.w - (cols - 1) * gap_) / cols);
        const int rowWidth = cols * cw + (cols - 1) * gap_;
        for (std::size_t i = 0; i < item.members.size(); ++i) {
            const int col = static_cast<int>(i) % cols, row = static_cast<int>(i) / cols;
            // A short last row sits in the middle.
            const int inRow = std::min(cols, static_cast<int>(item.members.size()) - row * cols);
            const int rowLeft = area.x + (area.w - rowWidth) / 2 + (cols - inRow) * (cw + gap_) / 2;
            const Rect r{rowLeft + col * (cw + gap_), area.y + row * (cellHeight + gap_), cw, cellHeight};
            GameObject& m = *item.members[i];
            if (Live<engine::Button>(m)) AddButton(m, r);
            else AddImage(m, r);
        }
    }

    // The HUD along the top, under the banner's strip: texts and ticks from the left,
    // buttons from the right.
    void Hud(GameObject&, const std::vector<Item>& items) {
        const int y = top_ + 8, h = 40;
        int left = kMargin, right = width_ - kMargin;
        const std::size_t first = out_.size();
        // The route's progress bar and the signs over the road have places of their own,
        // under the row.
        std::vector<const Item*> underRow;
        for (const Item& item : items) {
            if (IsUnderRow(*item.object)) {
                underRow.push_back(&item);
                continue;
            }
            switch (item.kind) {
                case Item::Kind::Heading:
                case Item::Kind::Text: {
                    const TextSize size = measure_(ShownText(*item.object), 22, 0);
                    AddText(*item.object, {left, y + (h - size.h) / 2, size.w, size.h}, 22);
                    left += size.w + 2 * kGap;
                    break;
                }
                case Item::Kind::Grid:
                    for (GameObject* m : item.members) {
                        if (Live<engine::Button>(*m)) {
                            right -= 120;
                            AddButton(*m, {right, y, 120, h});
                            right -= kGap;
                            continue;
                        }
                        Widget& tick = Add({Widget::Kind::Tick, {left, y + 11, 18, 18}, "", 12});
                        tick.path = m->Path();
                        left += 18 + 6;
                    }
                    left += 2 * kGap;
                    break;
                case Item::Kind::Bar:
                case Item::Kind::BarPair:  // only a panel pairs its bars
                case Item::Kind::Box:
                case Item::Kind::Display:
                    AddImage(*item.object, {left, y, 120, h});
                    left += 120 + kGap;
                    break;
                case Item::Kind::Button:
                case Item::Kind::Arrow: {
                    const int bw = std::max(110, measure_(ButtonLabel(*item.object), kTextSize, 0).w + 32);
                    right -= bw;
                    AddButton(*item.object, {right, y, bw, h});
                    right -= kGap;
                    break;
                }
            }
        }
        // A narrow window: the buttons go to a row of their own under the texts and ticks.
        int below = y + h + kGap;
        if (right + kGap < left) {
            for (std::size_t i = first; i < out_.size(); ++i)
                if (out_[i].kind == Widget::Kind::Button) out_[i].rect.y += h + kGap;
            below += h + kGap;
        }
        // The progress bar across the middle, the signs (wrong way, back on track) under it.
        const int barWidth = std::min(480, width_ * 3 / 5);
        for (const Item* item : underRow) {
            if (item->object->name() != "ProgressBar") continue;
            AddImage(*item->object, {(width_ - barWidth) / 2, below, barWidth, 28});
            out_.back().marked = true;
            below += 28 + kGap;
        }
        hudBottom_ = below;
        for (const Item* item : underRow) {
            if (item->object->name() == "ProgressBar") continue;
            const TextSize size = measure_(ShownText(*item->object), kHeadingSize, width_ - 2 * kMargin);
            AddText(*item->object, {(width_ - size.w) / 2, below, size.w, size.h}, kHeadingSize);
            below += size.h + kGap;
        }
    }

    static bool IsUnderRow(const GameObject& g) {
        const std::string& name = g.name();
        return name == "ProgressBar" || name == "WrongWaySign" || name == "ResetNotice";
    }

    // The on-screen driving controls: a window drives with the keyboard, so they become
    // hints naming the keys, along the bottom left.
    void Controls(GameObject&, const std::vector<Item>& items) {
        static const std::vector<std::pair<std::string, std::string>> keys = {
            {"Accelerate", "Up / W"}, {"Brake", "Down / S"}, {"Left", "Left / A"}, {"Right", "Right / D"}};
        const int n = std::max<int>(1, int(std::count_if(items.begin(), items.end(), [](const Item& i) {
            return i.kind == Item::Kind::Box || i.kind == Item::Kind::Bar;
        })));
        const int w = std::min(150, (width_ - 2 * kMargin - (n - 1) * kGap) / n), h = 40, y = height_ - h - kMargin;
        int x = kMargin;
        for (const Item& item : items) {
            if (item.kind != Item::Kind::Box && item.kind != Item::Kind::Bar) continue;
            std::string label = Words(item.object->name());
            for (auto& [name, key] : keys)
                if (item.object->name() == name) label += "  [" + key + "]";
            Widget hint{Widget::Kind::Box, {x, y, w, h}, label, w < 120 ? 11 : 14};
            hint.path = item.object->Path();
            Add(std::move(hint));
            x += w + kGap;
        }
    }

    // Buttons one under another go side by side, `columns` a row (rows already made are
    // made again).
    static void PairButtons(std::vector<Item>& items, int columns = 2) {
        std::vector<Item> out;
        for (std::size_t i = 0; i < items.size();) {
            const bool row = items[i].kind == Item::Kind::Grid && items[i].columns > 0;
            if (items[i].kind != Item::Kind::Button && !row) {
                out.push_back(items[i++]);
                continue;
            }
            Item grid{Item::Kind::Grid, items[i].object};
            grid.columns = columns;
            for (; i < items.size(); ++i) {
                if (items[i].kind == Item::Kind::Button) grid.members.push_back(items[i].object);
                else if (items[i].kind == Item::Kind::Grid && items[i].columns > 0)
                    grid.members.insert(grid.members.end(), items[i].members.begin(), items[i].members.end());
                else break;
            }
            if (grid.members.size() == 1) out.push_back({Item::Kind::Button, grid.members[0]});
            else out.push_back(grid);
        }
        items = std::move(out);
    }

    // Bars one under another go side by side, two a row.
    static void PairBars(std::vector<Item>& items) {
        std::vector<Item> out;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].kind == Item::Kind::Bar && i + 1 < items.size() && items[i + 1].kind == Item::Kind::Bar) {
                out.push_back({Item::Kind::BarPair, items[i].object, {items[i].object, items[i + 1].object}});
                ++i;
                continue;
            }
            out.push_back(items[i]);
        }
        items = std::move(out);
    }

    int width_, height_;
    int top_;
    int panels_ = 0;  // column panels laid out so far
    int hudBottom_ = 0;  // under the driving HUD's rows, once it is laid out (0: none)
    int displayHeight_ = kDisplayHeight;
    bool compact_ = false;  // a window too short for the usual rows
    int gap_ = kGap;
    const MeasureText& measure_;
    std::vector<Widget>& out_;
    std::vector<engine::Ref<engine::Button>>& buttons_;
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

LaidOut LayOut(engine::Engine& engine, int width, int height, const AdsOnScreen& ads, const MeasureText& measure) {
    LaidOut out;
    Builder builder(width, height, measure, out, ads.banner && !ads.bannerAtBottom);
    for (GameObject* root : UiRoots(engine)) {
        for (GameObject* panel : ActiveChildren(*root))
            if (!IsAdBacking(*panel) && HasUiBelow(*panel)) builder.Panel(*panel);
    }
    builder.Ads(ads);
    return out;
}

}  // namespace app
