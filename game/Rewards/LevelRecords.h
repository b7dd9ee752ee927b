#pragma once
// The level grid's records: each time the level selection opens, every level button shows
// the stars and the best time of that level in the landscape of the mode chosen (the
// stored "CurrentMode"), under its number; a level never finished shows nothing more.
#include <vector>

#include "engine/FieldTable.h"
#include "engine/Object.h"
#include "engine/Ui.h"

class LevelRecords : public engine::Component {
    DUSTLINE_COMPONENT(LevelRecords)
public:
    // One label per level button, in level order.
    std::vector<engine::Ref<engine::Text>> recordTexts;

    void OnEnable() override;
    void ShowRecords();

    static void Describe(engine::FieldTable<LevelRecords>& t);
};
