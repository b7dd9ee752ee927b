#pragma once
// The UI of the engine's scenes, laid out. Scenes carry no layout data, so the session's
// side lays the active UI out itself, every frame: each window or panel as a centred column
// (its texts, bars, buttons; a group of buttons as a grid; the showroom's arrows at the
// sides), a loading screen over the whole window, the HUD along the top, the driving
// controls as hints along the bottom, and the simulated ads over everything. What comes out
// is plain widgets (app/view/Ui.h); each button widget carries its number in `buttons`.
#include <string>
#include <vector>

#include "app/view/Ui.h"
#include "engine/Engine.h"
#include "engine/Ui.h"

namespace app {

struct LaidOut {
    std::vector<view::Widget> widgets;              // back to front (ads last)
    std::vector<engine::Ref<engine::Button>> buttons;  // a button widget's `button` numbers one
};

// The active UI of the engine's scenes (and the ads), back to front.
LaidOut LayOut(engine::Engine& engine, int width, int height, const view::AdsOnScreen& ads,
               const view::MeasureText& measure = view::EstimateText);

// The readable name of a button: the text of its own label, else its object's name
// in words ("RateUsButton" -> "Rate Us").
std::string ButtonLabel(const engine::GameObject& button);

// What a button says under its label: the text of a second label of its own (a level
// button's stars and best time); empty when it has none.
std::string ButtonDetail(const engine::GameObject& button);

}  // namespace app
