/*
 * Fills the level buttons' record labels from the stored best runs, again on each enable. A
 * label's place in the list is its level index, so the order of recordTexts decides which level's
 * record it shows.
 */
#include "game/Rewards/LevelRecords.h"

#include "engine/Fields.h"
#include "engine/PlayerPrefs.h"
#include "game/Rewards/BestRuns.h"
#include "game/Rewards/RunRules.h"
#include "game/Scripts/GlobalPrefs.h"

void LevelRecords::Describe(engine::FieldTable<LevelRecords>& t) { t.Field("recordTexts", &LevelRecords::recordTexts); }

void LevelRecords::OnEnable() { ShowRecords(); }

void LevelRecords::ShowRecords() {
    const std::string mode = engine::PlayerPrefs::GetString(GlobalPrefs::CurrentMode);
    for (std::size_t i = 0; i < recordTexts.size(); ++i) {
        engine::Text* label = recordTexts[i].get();
        if (!label) continue;
        const rewards::BestRun best = rewards::ReadBest(mode, static_cast<int>(i));
        std::string record;
        // Stars and time are tested apart, since either can be present without the other; with
        // neither, the empty text clears the label.
        if (best.stars > 0 || best.timeMs) {
            record = rewards::StarsText(best.stars);
            if (best.timeMs) record += "\n" + rewards::ClockText(*best.timeMs, 1);
        }
        // Written only when it changes: the grid opens often.
        if (label->text() != record) label->SetText(record);
    }
}
