#pragma once
// The ground of the level being played. The level scene holds one, with the landscapes of
// the three modes; when the level controller has chosen its level it asks for the ground
// (`LayOut`), which is built from the level's route and the landscape of the stored mode.
// The start and end markers and the obstacles are then set down on it, and the driver
// (the autopilot) finds the route and the obstacles here.
#include <string>
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "game/Level/Ground.h"
#include "game/Level/Landscape.h"

class LevelGround : public engine::Component {
    DUSTLINE_COMPONENT(LevelGround)
public:
    float cellSize = 2;
    float margin = 60;
    std::vector<Landscape> landscapes;  // the first one serves a mode none names

    static inline engine::Ref<LevelGround> Instance;

    void Awake() override;

    // Builds the ground of `levelRoot` in the landscape of `mode`, and sets the root's
    // markers and obstacles on it. The route is that of the root's child named after the
    // landscape's mode (its layout in that landscape, with obstacles of its own; the other
    // landscapes' layouts are destroyed), or else the root's own `LevelRoute`. The markers
    // go to the route's ends. A root without a route keeps its authored positions and no
    // ground. An obstacle standing outside the world is an error line naming it, and is
    // left out. A route that cannot be built (fewer than two
    // points, a point that is not a number or more than 10 km off, a track width out of
    // reason) is an error line naming the root, and the ground is laid along a straight
    // track from the start marker to the end marker instead.
    void LayOut(engine::GameObject& levelRoot, const std::string& mode);

    bool built() const { return !ground_.grid.empty(); }
    const Ground& ground() const { return ground_; }
    const Landscape* landscape() const { return landscape_ < 0 ? nullptr : &landscapes[std::size_t(landscape_)]; }
    // The route with the obstacles of the level on it.
    const vehicle::Route& route() const { return ground_.route; }
    // The obstacles of the level laid out (those of its root and of its landscape's layout),
    // those still there.
    std::vector<engine::GameObject*> obstacles() const;

    static void Describe(engine::FieldTable<LevelGround>& t);

private:
    int LandscapeFor(const std::string& mode) const;
    static engine::GameObject* LayoutOf(engine::GameObject& levelRoot, const std::string& mode);
    Ground ground_;
    std::vector<engine::Ref<engine::GameObject>> obstacles_;
    int landscape_ = -1;
};
