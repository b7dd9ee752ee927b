#include "app/view/Layout.h"

#include <algorithm>

namespace app::view {

namespace {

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

// One thing a panel shows, as it is placed.
struct Item {
    enum class Kind { Heading, Text, Bar, Box, Button, Grid, Arrow, Display, BarPair };
    Item(Kind k, const Element* o, std::vector<const Element*> m = {}, int s = 0)
        : kind(k), element(o), members(std::move(m)), side(s) {}
    Kind kind;
    const Element* element = nullptr;
    std::vector<const Element*> members;  // Grid: its buttons or boxes; BarPair: its two bars
    int side = 0;                         // Arrow: -1 left, 1 right
    int columns = 0;                      // Grid: how many a row (0: as many as fit)
    int rowHeight = 0;                    // Arrow: the row it takes with its twin (0: none, beside the display)
};

// A screen's elements as items to place: a lock is placed as an image, the progress bar as
// a bar, a sign as a text.
std::vector<Item> ItemsOf(const Screen& screen) {
    std::vector<Item> items;
    for (const Element& e : screen.elements) {
        Item::Kind kind = Item::Kind::Text;
        switch (e.kind) {
            case Element::Kind::Heading: kind = Item::Kind::Heading; break;
            case Element::Kind::Text:
            case Element::Kind::Sign: kind = Item::Kind::Text; break;
            case Element::Kind::Bar:
            case Element::Kind::Progress: kind = Item::Kind::Bar; break;
            case Element::Kind::Box:
            case Element::Kind::Lock: kind = Item::Kind::Box; break;
            case Element::Kind::Button: kind = Item::Kind::Button; break;
            case Element::Kind::Arrow: kind = Item::Kind::Arrow; break;
            case Element::Kind::Grid: kind = Item::Kind::Grid; break;
            case Element::Kind::Display: kind = Item::Kind::Display; break;
        }
        Item item{kind, &e, {}, e.side};
        for (const Element& m : e.members) item.members.push_back(&m);
        items.push_back(std::move(item));
    }
    return items;
}

class Builder {
public:
    Builder(int width, int height, const MeasureText& measure, std::vector<Widget>& out, bool banner)
        : width_(width), height_(height), top_(banner ? kBannerReserve : kTopMargin), measure_(measure), out_(out) {}

    void Panel(const Screen& screen) {
        std::vector<Item> items = ItemsOf(screen);
        if (items.empty()) return;
        switch (screen.kind) {
            case Screen::Kind::Hud: return Hud(items);
            case Screen::Kind::Controls: return Controls(items);
            case Screen::Kind::Loading: return Column(screen, items, true, false);
            case Screen::Kind::AdLoading: return Column(screen, items, false, true);
            case Screen::Kind::Window: return Column(screen, items, false, false);
        }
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
            Add({Widget::Kind::Ad, {0, 0, width_, height_}, label, 40}).fullScreen = true;
        }
    }

private:
    Widget& Add(Widget w) {
        out_.push_back(std::move(w));
        return out_.back();
    }

    void AddButton(const Element& e, Rect r, int fontSize = kTextSize) {
        Widget w{Widget::Kind::Button, r, e.text, fontSize};
        w.detail = e.detail;
        w.enabled = e.enabled;
        w.locked = e.locked;
        w.selected = e.selected;
        w.button = e.button;
        w.path = e.path;
        // No word of the label broken inside itself: a smaller size where it would be.
        const LabelPlace place = view::PlaceLabel(w);
        if (w.detail.empty()) w.fontSize = view::FitSize(measure_, w.label, fontSize, place.room, place.wrap);
        Add(std::move(w));
    }

    void AddText(const Element& e, Rect r, int fontSize) {
        Widget w{IsRating(e.text) ? Widget::Kind::Rating : Widget::Kind::Text, r, e.text, fontSize};
        w.path = e.path;
        Add(std::move(w));
    }

    void AddImage(const Element& e, Rect r) {
        const Widget::Kind kind = e.kind == Element::Kind::Bar || e.kind == Element::Kind::Progress ? Widget::Kind::Bar
                                  : e.kind == Element::Kind::Lock                                  ? Widget::Kind::Lock
                                                                                                   : Widget::Kind::Box;
        Widget w{kind, r, e.text, 14};
        w.fill = e.fill;
        w.path = e.path;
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
        return compact_ && IsRating(item.element->text) ? kTextSize : kHeadingSize;
    }

    int ItemHeight(const Item& item, int inner) const {
        switch (item.kind) {
            case Item::Kind::Heading: return measure_(item.element->text, HeadingSize(item), inner).h;
            case Item::Kind::Text: return measure_(item.element->text, kTextSize, inner).h;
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
    void Column(const Screen& panel, std::vector<Item> items, bool screen, bool overlay) {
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
            veil.path = panel.path;
            Add(std::move(veil));
        }
        if (!screen) {
            Widget backing{Widget::Kind::Panel, {x, y, w, panelHeight}, panel.caption, 14};
            backing.path = panel.path;
            Add(std::move(backing));
        }

        int cy = y + kPad;
        int arrowCentre = y + panelHeight / 2;
        for (const Item& item : items) {
            const int h = ItemHeight(item, inner);
            const Rect full{x + kPad, cy, inner, h};
            switch (item.kind) {
                case Item::Kind::Heading: AddText(*item.element, full, HeadingSize(item)); break;
                case Item::Kind::Text: AddText(*item.element, full, kTextSize); break;
                case Item::Kind::Bar:
                case Item::Kind::Box: AddImage(*item.element, full); break;
                case Item::Kind::BarPair: {
                    const int half = (inner - gap_) / 2;
                    AddImage(*item.members[0], {full.x, cy, half, h});
                    AddImage(*item.members[1], {full.x + half + gap_, cy, half, h});
                    break;
                }
                case Item::Kind::Button: {
                    const int bw = std::min(inner, 340);
                    AddButton(*item.element, {x + (w - bw) / 2, cy, bw, h});
                    break;
                }
                case Item::Kind::Arrow: {
                    // Inside a narrow panel they keep small, at the sides of what is on display.
                    if (item.rowHeight > 0) arrowCentre = cy + item.rowHeight / 2;
                    const int aw = sides == 0 ? 48 : 80, ah = sides == 0 ? kNarrowArrowHeight : 120;
                    const int ax = sides == 0 ? (item.side < 0 ? x + 4 : x + w - aw - 4)
                                   : item.side < 0 ? std::max(8, x - aw - 24) : std::min(width_ - aw - 8, x + w + 24);
                    AddButton(*item.element, {ax, arrowCentre - ah / 2, aw, ah}, sides == 0 ? 28 : 40);
                    break;
                }
                case Item::Kind::Grid: Grid(item, full); break;
                case Item::Kind::Display: {
                    const int dw = inner;
                    Widget shown{Widget::Kind::Box, {x + (w - dw) / 2, cy, dw, h}, item.element->text, 26};
                    shown.path = item.element->path;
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
            const Element& m = *item.members[i];
            if (m.kind == Element::Kind::Button) AddButton(m, r);
            else AddImage(m, r);
        }
    }

    // The HUD along the top, under the banner's strip: texts and ticks from the left,
    // buttons from the right.
    void Hud(const std::vector<Item>& items) {
        const int y = top_ + 8, h = 40;
        int left = kMargin, right = width_ - kMargin;
        const std::size_t first = out_.size();
        // The route's progress bar and the signs over the road have places of their own,
        // under the row.
        std::vector<const Item*> underRow;
        for (const Item& item : items) {
            if (IsUnderRow(*item.element)) {
                underRow.push_back(&item);
                continue;
            }
            switch (item.kind) {
                case Item::Kind::Heading:
                case Item::Kind::Text: {
                    const TextSize size = measure_(item.element->text, 22, 0);
                    AddText(*item.element, {left, y + (h - size.h) / 2, size.w, size.h}, 22);
                    left += size.w + 2 * kGap;
                    break;
                }
                case Item::Kind::Grid:
                    for (const Element* m : item.members) {
                        if (m->kind == Element::Kind::Button) {
                            right -= 120;
                            AddButton(*m, {right, y, 120, h});
                            right -= kGap;
                            continue;
                        }
                        Widget& tick = Add({Widget::Kind::Tick, {left, y + 11, 18, 18}, "", 12});
                        tick.path = m->path;
                        left += 18 + 6;
                    }
                    left += 2 * kGap;
                    break;
                case Item::Kind::Bar:
                case Item::Kind::BarPair:  // only a panel pairs its bars
                case Item::Kind::Box:
                case Item::Kind::Display:
                    AddImage(*item.element, {left, y, 120, h});
                    left += 120 + kGap;
                    break;
                case Item::Kind::Button:
                case Item::Kind::Arrow: {
                    const int bw = std::max(110, measure_(item.element->text, kTextSize, 0).w + 32);
                    right -= bw;
                    AddButton(*item.element, {right, y, bw, h});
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
            if (item->element->kind != Element::Kind::Progress) continue;
            AddImage(*item->element, {(width_ - barWidth) / 2, below, barWidth, 28});
            out_.back().marked = true;
            below += 28 + kGap;
        }
        hudBottom_ = below;
        for (const Item* item : underRow) {
            if (item->element->kind == Element::Kind::Progress) continue;
            const TextSize size = measure_(item->element->text, kHeadingSize, width_ - 2 * kMargin);
            AddText(*item->element, {(width_ - size.w) / 2, below, size.w, size.h}, kHeadingSize);
            below += size.h + kGap;
        }
    }

    static bool IsUnderRow(const Element& e) {
        return e.kind == Element::Kind::Progress || e.kind == Element::Kind::Sign;
    }

    // The on-screen driving controls: a window drives with the keyboard, so they become
    // hints naming the keys, along the bottom left.
    void Controls(const std::vector<Item>& items) {
        const int n = std::max<int>(1, int(std::count_if(items.begin(), items.end(), [](const Item& i) {
            return i.kind == Item::Kind::Box || i.kind == Item::Kind::Bar;
        })));
        const int w = std::min(150, (width_ - 2 * kMargin - (n - 1) * kGap) / n), h = 40, y = height_ - h - kMargin;
        int x = kMargin;
        for (const Item& item : items) {
            if (item.kind != Item::Kind::Box && item.kind != Item::Kind::Bar) continue;
            Widget hint{Widget::Kind::Box, {x, y, w, h}, item.element->text, w < 120 ? 11 : 14};
            hint.path = item.element->path;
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
            Item grid{Item::Kind::Grid, items[i].element};
            grid.columns = columns;
            for (; i < items.size(); ++i) {
                if (items[i].kind == Item::Kind::Button) grid.members.push_back(items[i].element);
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
                out.push_back({Item::Kind::BarPair, items[i].element, {items[i].element, items[i + 1].element}});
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
};

}  // namespace

std::vector<Widget> LayOut(const std::vector<Screen>& screens, int width, int height, const AdsOnScreen& ads,
                           const MeasureText& measure) {
    std::vector<Widget> out;
    Builder builder(width, height, measure, out, ads.banner && !ads.bannerAtBottom);
    for (const Screen& screen : screens) builder.Panel(screen);
    builder.Ads(ads);
    return out;
}

}  // namespace app::view
