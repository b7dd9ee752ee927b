// Scenes as data: a good scene file, and an error for each kind of bad input.
#include "engine/SceneLoader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "engine/Engine.h"
#include "engine/Ui.h"

namespace {

namespace fs = std::filesystem;
using engine::Engine;
using engine::GameObject;
using engine::Ref;
using enginetest::ErrorLines;

// Holds the scene files kept on disk, garage.json and misspelt_binding.json. The other tests write
// their JSON into a scratch directory. The build has to define DUSTLINE_FIXTURES_DIR.
const fs::path kFixtures = fs::path(DUSTLINE_FIXTURES_DIR) / "engine";

// A component with a field of every kind the loader reads.
class LoaderProbe : public engine::Component {
    // The name given here is the "type" string that scene files use for this component, and the
    // one error lines print after the word component.
    DUSTLINE_COMPONENT(EngineTestLoaderProbe)
public:
    LoaderProbe() {
        // Makes Add callable from a button's onClick. Bindings carry their argument as text, so
        // "1" is accepted for the int while "two" is refused when the scene loads.
        OpInt("Add", [this](int n) { count += n; });
    }
    int count = 0;
    std::string label;
    float ratio = 0;
    bool flag = false;
    engine::Vec3 spot;
    std::vector<int> steps;
    Ref<GameObject> score;
    Ref<engine::Text> scoreText;
    Ref<engine::Transform> hud;
    Ref<GameObject> coin;
    Ref<GameObject> sparkle;
    Ref<GameObject> nothing;
    // Stays at -1 until Awake runs, which tells an object that never woke from one that woke with
    // count at its default of 0.
    int countAtAwake = -1;

    // Keeps the value count had at wake-up. If fields were filled in after Awake, this would be 0
    // while count itself still ended up right.
    void Awake() override { countAtAwake = count; }
    // The strings are the JSON member names, and errors quote them, with an index for lists, as in
    // field 'steps[1]'. The member's type decides what is accepted: count refuses "two", a
    // Ref<GameObject> takes an object path or a "template:" path, and a Ref to a component also
    // needs the object found to have that component.
    static void Describe(engine::FieldTable<LoaderProbe>& t) {
        t.Field("count", &LoaderProbe::count)
            .Field("label", &LoaderProbe::label)
            .Field("ratio", &LoaderProbe::ratio)
            .Field("flag", &LoaderProbe::flag)
            .Field("spot", &LoaderProbe::spot)
            .Field("steps", &LoaderProbe::steps)
            .Field("score", &LoaderProbe::score)
            .Field("scoreText", &LoaderProbe::scoreText)
            .Field("hud", &LoaderProbe::hud)
            .Field("coin", &LoaderProbe::coin)
            .Field("sparkle", &LoaderProbe::sparkle)
            .Field("nothing", &LoaderProbe::nothing);
    }
};

class SceneLoaderTest : public ::testing::Test {
protected:
    // Runs before each test, so registering the same components again in one process has to be
    // harmless.
    void SetUp() override {
        engine::RegisterEngineComponents();
        engine::ComponentRegistry::Register<LoaderProbe>();
        // The process id keeps test runs going on at the same time apart, and the test name keeps
        // tests within one process apart, so none reads or deletes another's files.
        scratch_ = fs::temp_directory_path() / ("dustline-loader-test-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(scratch_);
    }
    void TearDown() override {
        // The error_code form of remove_all reports a failure instead of throwing, so a directory
        // that cannot be deleted does not fail the test.
        std::error_code ec;
        fs::remove_all(scratch_, ec);
    }

    // Loads `text` as the scene file `fileName` into a fresh engine's scene 0.
    engine::LoadResult LoadText(const std::string& fileName, const std::string& text) {
        const fs::path path = scratch_ / fileName;
        // The unnamed stream is closed at the end of this statement, so the whole text is on disk
        // before Launch reads it. Opening also empties an existing file, which lets a test use one
        // name repeatedly.
        std::ofstream(path) << text;
        engine::LoadResult result;
        engine::EngineConfig cfg;
        // The builder runs inside Launch and writes to result and path by reference, so both must
        // still exist then. Returning result.ok tells the engine whether the scene was built.
        cfg.buildScenes = {[&](Engine& e, engine::Scene& s) {
            result = engine::LoadSceneFile(e, s, path);
            return result.ok;
        }};
        // The engine and its scene are gone once this function returns. Callers can look at the
        // LoadResult only, and tests that inspect objects have to build their own Engine.
        Engine e(std::move(cfg));
        e.Launch();
        return result;
    }

    fs::path scratch_;
};

TEST_F(SceneLoaderTest, GoodSceneBuildsObjectsHierarchyTagsAndFields) {
    engine::EngineConfig cfg;
    cfg.buildScenes = {engine::SceneFromFile(kFixtures / "garage.json")};
    Engine e(std::move(cfg));
    // Has to be attached before Launch, because the scene is loaded there and lines logged earlier
    // would be missed.
    ErrorLines errors(e.logger());
    ASSERT_TRUE(e.Launch());
    EXPECT_EQ(errors.lines, std::vector<std::string>{});
    engine::Scene& scene = *e.activeScene();

    // Hierarchy, in file order.
    ASSERT_EQ(scene.roots().size(), 2u);
    EXPECT_EQ(scene.roots()[0]->name(), "Canvas");
    EXPECT_EQ(scene.roots()[1]->name(), "Game");
    GameObject* hud = scene.FindPath("Canvas/HUD");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->transform().GetSiblingIndex(), 0);
    EXPECT_EQ(hud->transform().childCount(), 2);
    EXPECT_EQ(hud->transform().localPosition(), (engine::Vec3{1, 2, 3}));
    // The expected turn comes from the engine's own Euler conversion, so the test does not fix the
    // quaternion's numbers itself. The comparison is a near one because of float rounding.
    const engine::Quat yaw = engine::Quat::Euler(0, 90, 0);
    EXPECT_NEAR(hud->transform().localRotation().y, yaw.y, 1e-6);
    EXPECT_NEAR(hud->transform().localRotation().w, yaw.w, 1e-6);

    // Active flags and tags.
    GameObject* pause = scene.FindPath("Canvas/Pause");
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->activeSelf());
    // Label's own flag is on, but its parent Pause is off. activeInHierarchy takes the parents
    // into account and activeSelf does not, so the two must differ here.
    EXPECT_FALSE(scene.FindPath("Canvas/Pause/Label")->activeInHierarchy());
    EXPECT_TRUE(scene.FindPath("Canvas/Pause/Label")->activeSelf());
    EXPECT_EQ(pause->tag(), "Menu");
    EXPECT_EQ(scene.FindRoot("Game")->tag(), "GameController");
    EXPECT_EQ(hud->tag(), "Untagged");

    // Engine components' fields.
    EXPECT_EQ(scene.FindPath("Canvas/HUD/Score")->GetComponent<engine::Text>()->text(), "0");
    auto* fuel = scene.FindPath("Canvas/HUD/Fuel")->GetComponent<engine::Image>();
    ASSERT_NE(fuel, nullptr);
    EXPECT_FLOAT_EQ(fuel->fillAmount(), 0.25f);
    ASSERT_NE(fuel->sprite, nullptr);
    EXPECT_EQ(fuel->sprite->name, "fuel_bar");
    auto* button = pause->GetComponent<engine::Button>();
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->interactable);
    ASSERT_EQ(button->onClick.size(), 1u);
    // Compares addresses: the target written in the file must have been resolved to the very
    // object in this scene. The argument, by contrast, is still the text "3" and not a number.
    EXPECT_EQ(button->onClick[0].target.get(), scene.FindRoot("Game"));
    EXPECT_EQ(button->onClick[0].component, "EngineTestLoaderProbe");
    EXPECT_EQ(button->onClick[0].op, "Add");
    EXPECT_EQ(button->onClick[0].arg, "3");

    // A test component's fields of every kind, set before its Awake.
    auto* probe = scene.FindRoot("Game")->GetComponent<LoaderProbe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->count, 2);
    // Both are 2 only if the loader filled in the fields before it woke the component. The other
    // order would leave 0 here.
    EXPECT_EQ(probe->countAtAwake, 2);
    EXPECT_EQ(probe->label, "main");
    EXPECT_FLOAT_EQ(probe->ratio, 0.5f);
    EXPECT_TRUE(probe->flag);
    EXPECT_EQ(probe->spot, (engine::Vec3{4, 5, 6}));
    EXPECT_EQ(probe->steps, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(probe->score.get(), scene.FindPath("Canvas/HUD/Score"));
    // A reference to a component is written as a path to its object, and the loader picks the
    // component by the type of the Ref. The hud field does the same for a Transform.
    EXPECT_EQ(probe->scoreText.get(), scene.FindPath("Canvas/HUD/Score")->GetComponent<engine::Text>());
    EXPECT_EQ(probe->hud.get(), &hud->transform());
    EXPECT_FALSE(probe->nothing.alive());

    // Templates stay out of the hierarchy and are reachable by reference.
    GameObject* coin = scene.FindTemplate("Coin");
    ASSERT_NE(coin, nullptr);
    // FindRoot must miss the template although FindTemplate finds it, so a template cannot be
    // taken for a live object by name.
    EXPECT_EQ(scene.FindRoot("Coin"), nullptr);
    EXPECT_FALSE(coin->activeInHierarchy());
    EXPECT_EQ(probe->coin.get(), coin);
    EXPECT_EQ(probe->sparkle.get(), scene.FindTemplate("Coin/Sparkle"));
    EXPECT_EQ(coin->GetComponent<LoaderProbe>()->countAtAwake, -1) << "templates do not wake";
    GameObject* copy = e.Instantiate(*coin, {0, 0, 0}, engine::Quat::identity());
    // The template's own probe still has -1, while the copy woke with 5. Instantiate therefore has
    // to copy the field values first and wake the copy afterwards.
    EXPECT_EQ(copy->GetComponent<LoaderProbe>()->countAtAwake, 5);
    EXPECT_EQ(copy->tag(), "Pickup");
}

// Every case has one mistake, and the error must say where it is as well as what it is. The texts
// are looked for as substrings, so the wording between them can change without breaking the test.
TEST_F(SceneLoaderTest, EachKindOfBadInputIsAnErrorNamingFileObjectAndField) {
    struct Case {
        const char* file;
        const char* text;
        std::vector<std::string> mentions;  // each must be in the error
    };
    // The place is given as exactly as the mistake allows. A nested object is named by its path
    // from the root, 'Car/Wheel'. A bad value inside a binding is 'onClick[0].op', but a binding
    // that fails as a whole is 'onClick[0]'. In binding_argument_unfit.json the first binding is
    // good, so the index must be 1. Where Text is named as the component, Add is not found even
    // though the probe on the same object has it. Malformed JSON has no object to name, so only
    // the file is given.
    const Case cases[] = {
        {"unknown_type.json",
         R"({"objects": [{"name": "Car", "children": [{"name": "Wheel", "components": [{"type": "Hovercraft"}]}]}]})",
         {"unknown_type.json", "object 'Car/Wheel'", "component Hovercraft", "unknown component type"}},
        {"unknown_field.json", R"({"objects": [{"name": "Hud", "components": [{"type": "Text", "txt": "hi"}]}]})",
         {"unknown_field.json", "object 'Hud'", "component Text", "field 'txt'", "no such field"}},
        {"wrong_type.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe", "count": "two"}]}]})",
         {"wrong_type.json", "object 'Game'", "field 'count'", "expected an integer"}},
        {"wrong_type_in_list.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe", "steps": [1, "x"]}]}]})",
         {"wrong_type_in_list.json", "object 'Game'", "field 'steps[1]'", "expected an integer"}},
        {"wrong_type_in_binding.json",
         R"({"objects": [{"name": "Menu", "children": [{"name": "Play",
              "components": [{"type": "Button", "onClick": [{"op": 3}]}]}]}]})",
         {"wrong_type_in_binding.json", "object 'Menu/Play'", "component Button", "field 'onClick[0].op'",
          "expected a string"}},
        {"wrong_object_member.json", R"({"objects": [{"name": "Car", "active": "yes"}]})",
         {"wrong_object_member.json", "object 'Car'", "field 'active'", "expected true or false"}},
        {"unknown_object_member.json", R"({"objects": [{"name": "Car", "activ": false}]})",
         {"unknown_object_member.json", "object 'Car'", "field 'activ'", "unknown object member"}},
        {"unresolved_path.json",
         R"({"objects": [{"name": "Canvas"}, {"name": "Game",
              "components": [{"type": "EngineTestLoaderProbe", "score": "Canvas/Missing"}]}]})",
         {"unresolved_path.json", "object 'Game'", "field 'score'", "no object at 'Canvas/Missing'"}},
        {"unresolved_template.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe", "coin": "template:Nope"}]}]})",
         {"unresolved_template.json", "object 'Game'", "field 'coin'", "template:Nope"}},
        {"missing_component.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe", "scoreText": "Game"}]}]})",
         {"missing_component.json", "object 'Game'", "field 'scoreText'", "has no Text"}},
        {"unknown_operation.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe"}]},
              {"name": "Play", "components": [{"type": "Button", "onClick": [{"target": "Game", "op": "Ad"}]}]}]})",
         {"unknown_operation.json", "object 'Play'", "component Button", "field 'onClick[0]'",
          "no operation named 'Ad' on 'Game'"}},
        {"operation_named_on_the_wrong_component.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "Text"}, {"type": "EngineTestLoaderProbe"}]},
              {"name": "Play", "components": [{"type": "Button",
                 "onClick": [{"target": "Game", "component": "Text", "op": "Add", "arg": "1"}]}]}]})",
         {"operation_named_on_the_wrong_component.json", "field 'onClick[0]'", "no operation named 'Add'"}},
        {"binding_component_missing.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe"}]},
              {"name": "Play", "components": [{"type": "Button",
                 "onClick": [{"target": "Game", "component": "Image", "op": "Add", "arg": "1"}]}]}]})",
         {"binding_component_missing.json", "field 'onClick[0]'", "'Game' has no Image"}},
        {"binding_argument_unfit.json",
         R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe"}]},
              {"name": "Menu", "children": [{"name": "Play", "components": [{"type": "Button",
                 "onClick": [{"target": "Game", "op": "Add", "arg": "1"},
                             {"target": "Game", "op": "Add", "arg": "two"}]}]}]}]})",
         {"binding_argument_unfit.json", "object 'Menu/Play'", "field 'onClick[1]'",
          "'Add' cannot take the argument 'two'"}},
        {"binding_without_target.json",
         R"({"objects": [{"name": "Play",
              "components": [{"type": "Button", "onClick": [{"op": "Add", "arg": "1"}]}]}]})",
         {"binding_without_target.json", "field 'onClick[0]'", "'Add' has no target"}},
        {"malformed.json", R"({"objects": [{"name": "Car",)", {"malformed.json", "not valid JSON"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The case's file name is also the name written to disk, which is why the error can be
        // searched for it.
        engine::LoadResult result = LoadText(c.file, c.text);
        EXPECT_FALSE(result.ok);
        for (const std::string& m : c.mentions)
            EXPECT_NE(result.error.find(m), std::string::npos) << "'" << m << "' not in: " << result.error;
    }
}

// Values that would give the physics world NaN places (a size or mass of 0, numbers past
// what a float or the solver holds) are put right where they are read: a line names the
// object and field and what stands in, and the scene still loads (a level with a bad prop
// still plays).
TEST_F(SceneLoaderTest, PhysicsValuesThatWouldBreakTheWorldStandInNamingObjectAndField) {
    struct Case {
        const char* file;
        const char* component;  // the object "Crate" has it, with this member
        std::vector<std::string> mentions;
    };
    // Only the part out of range is replaced: size [0, 1, 1] becomes [0.01, 1, 1]. Other values
    // move to the nearest limit, so a mass of 0 becomes 0.001, a bounciness of 3 becomes 1 and a
    // terrain size of -5 becomes 0. 1e38 still fits in a float, whose largest value is about
    // 3.4e38, so it is read and then brought into range.
    const Case cases[] = {
        {"collider_size_0.json", R"({"type": "Collider", "size": [0, 1, 1]})", {"component Collider", "field 'size'", "[0.01, 1, 1] stands in"}},
        {"collider_size_negative.json", R"({"type": "Collider", "size": [1, -2, 1]})", {"field 'size'", "out of its range"}},
        {"collider_center_far.json", R"({"type": "Collider", "center": [1e38, 0, 0]})", {"field 'center'", "[10000, 0, 0]"}},
        {"mass_0.json", R"({"type": "Rigidbody", "mass": 0})", {"component Rigidbody", "field 'mass'", "0.001 to 1e+06; 0.001 stands in"}},
        {"mass_huge.json", R"({"type": "Rigidbody", "mass": 1e38})", {"field 'mass'", "stands in"}},
        {"centre_of_mass_far.json", R"({"type": "Rigidbody", "centerOfMass": [0, 1e30, 0]})", {"field 'centerOfMass'"}},
        {"terrain_size_negative.json", R"({"type": "Terrain", "size": -5})", {"component Terrain", "field 'size'", "0 stands in"}},
        {"bounciness_past_1.json", R"({"type": "Collider", "bounciness": 3})", {"field 'bounciness'", "1 stands in"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each case gives only the component, and the object around it is the same, so every
        // warning has to name 'Crate'.
        const std::string text = std::string(R"({"objects": [{"name": "Crate", "components": [)") + c.component + "]}]}";
        engine::LoadResult result = LoadText(c.file, text);
        // A value that was replaced is a warning, not an error: ok stays true and the text goes
        // into warnings.
        EXPECT_TRUE(result.ok) << result.error;
        // One bad field must give exactly one line. The check stops the test on failure because
        // warnings[0] is read below.
        ASSERT_EQ(result.warnings.size(), 1u);
        std::vector<std::string> mentions = c.mentions;
        mentions.push_back("object 'Crate'");
        mentions.push_back(c.file);
        for (const std::string& m : mentions)
            EXPECT_NE(result.warnings[0].find(m), std::string::npos) << "'" << m << "' not in: " << result.warnings[0];
    }
    // A number past what a float holds cannot be read at all.
    EXPECT_FALSE(LoadText("mass_past_float.json", R"({"objects": [{"name": "Crate", "components": [
        {"type": "Rigidbody", "mass": 1e39}]}]})").ok);
    // The object's own place and turn: a float's numbers, and a rotation that has a length.
    for (const char* member : {R"("position": [0, 1e39, 0])", R"("rotation": [0, 0, 0, 0])", R"("rotation": [1e39, 0, 0])"}) {
        SCOPED_TRACE(member);
        engine::LoadResult result = LoadText("place.json", std::string(R"({"objects": [{"name": "Crate", )") + member + "}]}");
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("object 'Crate'"), std::string::npos) << result.error;
    }
    // The counterpart to the cases above: ordinary sizes, offsets and masses, with a rotation
    // given as three angles, must still load, so the limits cannot be tightened into everyday
    // values unnoticed.
    EXPECT_TRUE(LoadText("sound.json", R"({"objects": [{"name": "Crate", "rotation": [0, 90, 0], "components": [
        {"type": "Collider", "size": [0.5, 2, 4], "center": [0, -1, 0]},
        {"type": "Rigidbody", "mass": 1450, "centerOfMass": [0, -0.4, 0.1]}]}]})").ok);
}

// Objects nested past any scene's needs are an error, not a recursion through the stack
// (50,000 deep crashed the loader).
TEST_F(SceneLoaderTest, ObjectsNestedTooDeepAreAnError) {
    // The limit is 64, as the message below says, so 65 is the first depth refused. 50000 shows
    // that the loader stops at the limit instead of going all the way down first.
    for (int depth : {engine::kMaxObjectDepth + 1, 50000}) {
        SCOPED_TRACE(depth);
        std::string text = R"({"objects": [)";
        // Each round opens one object and its children list, and the next loop closes the same
        // pairs, so the two counts must agree. The innermost list is left empty.
        for (int i = 0; i < depth; ++i) text += R"({"name": "n", "children": [)";
        for (int i = 0; i < depth; ++i) text += "]}";
        text += "]}";
        const engine::LoadResult result = LoadText("deep.json", text);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find("nest more than 64 deep"), std::string::npos) << result.error.substr(0, 300);
        // The full path of an object 50,000 levels down, "n/n/n" and so on, would be 99,999
        // characters long. The message must not grow with the depth of the input.
        EXPECT_LT(result.error.size(), 1000u);
    }
    // Exactly 64 levels must load. Together with the 65 above, this pins the limit from both sides
    // and catches a check that is off by one.
    std::string fine = R"({"objects": [)";
    for (int i = 0; i < engine::kMaxObjectDepth; ++i) fine += R"({"name": "n", "children": [)";
    for (int i = 0; i < engine::kMaxObjectDepth; ++i) fine += "]}";
    EXPECT_TRUE(LoadText("deep-enough.json", fine + "]}").ok);
}

TEST_F(SceneLoaderTest, ABindingToAnOperationThatDoesNotExistIsCaughtAtStartUp) {
    // The pause button's binding is misspelt; nobody has to press it for the error to show.
    engine::EngineConfig cfg;
    cfg.buildScenes = {engine::SceneFromFile(kFixtures / "misspelt_binding.json")};
    Engine e(std::move(cfg));
    ErrorLines errors(e.logger());
    e.Launch();
    // The index is that of the second binding, and the path, component and reason must appear in
    // one line, so that the mistake can be found in the file from the log alone.
    EXPECT_TRUE(errors.Any("misspelt_binding.json: object 'Canvas/Pause', component Button, field 'onClick[1]': "
                           "no operation named 'Ad' on 'Game'"))
        << testing::PrintToString(errors.lines);
    // A second line is expected from the engine, which knows the scene only by its number. The
    // loader's line gives the cause and this one the consequence.
    EXPECT_TRUE(errors.Any("Scene 0 could not be built completely")) << testing::PrintToString(errors.lines);
}

TEST_F(SceneLoaderTest, FailedSceneFileIsLoggedWhenItsSceneIsBuilt) {
    const fs::path path = scratch_ / "broken_ref.json";
    // hud is a reference to a Transform, and the scene has no object called Nowhere for it to
    // point to.
    std::ofstream(path) << R"({"objects": [{"name": "Game", "components": [{"type": "EngineTestLoaderProbe", "hud": "Nowhere"}]}]})";
    engine::EngineConfig cfg;
    // Goes through SceneFromFile and not LoadText, so there is no LoadResult to look at and the
    // error can be seen only in the engine's log.
    cfg.buildScenes = {engine::SceneFromFile(path)};
    Engine e(std::move(cfg));
    // Watching starts after the builder and the engine have been made. Catching the line therefore
    // shows that it is logged during Launch, when the scene is built, and not when SceneFromFile
    // is called.
    ErrorLines errors(e.logger());
    e.Launch();
    EXPECT_TRUE(errors.Any("broken_ref.json: object 'Game', component EngineTestLoaderProbe, field 'hud'"))
        << testing::PrintToString(errors.lines);
    EXPECT_TRUE(errors.Any("Scene 0 could not be built completely")) << testing::PrintToString(errors.lines);
}

}  // namespace
