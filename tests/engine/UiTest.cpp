// The UI model: image fill, button clicks through bindings and listeners, traced text.
#include "engine/Ui.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestKit.h"
#include "engine/Engine.h"
#include "engine/SceneLoader.h"

namespace {

using engine::Button;
using engine::Engine;
using engine::GameObject;
using enginetest::ErrorLines;
using enginetest::Journal;
using enginetest::Launched;
using enginetest::Note;
using Lines = std::vector<std::string>;

// Operations of each argument kind, noting what they received.
class Menu : public engine::Component {
    // The name given here is the one a binding may use to pick this component on its object, as
    // the click test does with "EngineTestMenu".
    DUSTLINE_COMPONENT(EngineTestMenu)
public:
    Menu() {
        OpInt("SetLevel", [](int v) { Note("SetLevel(" + std::to_string(v) + ")"); });
        OpFloat("SetVolume", [](float v) {
            // A stream writes 0.75 as "0.75", where std::to_string would give "0.750000" and miss
            // the expected text.
            std::ostringstream s;
            s << "SetVolume(" << v << ")";
            Note(s.str());
        });
        OpBool("SetMusic", [](bool v) { Note(std::string("SetMusic(") + (v ? "true" : "false") + ")"); });
        OpString("SetName", [](const std::string& v) { Note("SetName(" + v + ")"); });
        Op("Next", [] { Note("Next"); });
    }
    DUSTLINE_NO_FIELDS(Menu)
};

// The same operations registered from a table of member functions.
class TableMenu : public engine::Component {
    DUSTLINE_COMPONENT(EngineTestTableMenu)
public:
    // Registers what Operations() lists. The names and noted texts must match those of Menu,
    // because one test runs the same cases against both.
    TableMenu() { RegisterOperations<TableMenu>(); }
    // The table stands inside the class, so it can point to the private member functions below.
    static constexpr auto Operations() {
        return engine::OperationTable<TableMenu>({
            {"SetLevel", &TableMenu::SetLevel},
            {"SetVolume", &TableMenu::SetVolume},
            {"SetMusic", &TableMenu::SetMusic},
            {"SetName", &TableMenu::SetName},
            {"Next", &TableMenu::Next},
        });
    }
    // Schedules Next by the name its table gives it.
    void NextLater(double seconds) { Invoke<&TableMenu::Next>(seconds); }
    DUSTLINE_NO_FIELDS(TableMenu)

private:
    void SetLevel(int v) { Note("SetLevel(" + std::to_string(v) + ")"); }
    void SetVolume(float v) {
        std::ostringstream s;
        s << "SetVolume(" << v << ")";
        Note(s.str());
    }
    void SetMusic(bool v) { Note(std::string("SetMusic(") + (v ? "true" : "false") + ")"); }
    void SetName(const std::string& v) { Note("SetName(" + v + ")"); }
    void Next() { Note("Next"); }
};

class UiTest : public ::testing::Test {
protected:
    // Also called in the middle of a test to start afresh, so it must clear everything an earlier
    // round left, the journal included.
    void SetUp() override {
        Journal().clear();
        e.reset();  // one engine at a time
        e = Launched();
        menu = &e->CreateObject("Menu").AddComponent<Menu>();
        tableMenu = &e->CreateObject("TableMenu").AddComponent<TableMenu>();
        canvas = &e->CreateObject("Canvas");
        // Made as a child of the canvas, which gives it the path "Canvas/Play" that error lines
        // are checked for.
        button = &e->CreateObject("Play", &canvas->transform()).AddComponent<Button>();
    }
    void TearDown() override { Journal().clear(); }

    // Builds a binding to the Menu object. The component name is left empty, so the operation is
    // looked up without naming a component.
    engine::ButtonBinding To(std::string op, std::string arg = {}) {
        return {menu->gameObject().ref(), "", std::move(op), std::move(arg)};
    }

    std::unique_ptr<Engine> e;
    // The engine's objects own what these four pointers refer to, so they dangle as soon as `e` is
    // reset and are valid again only after SetUp.
    Menu* menu = nullptr;
    TableMenu* tableMenu = nullptr;
    GameObject* canvas = nullptr;
    Button* button = nullptr;
};

TEST_F(UiTest, ImageFillIsClampedToZeroToOne) {
    struct Case {
        float set, read;
    };
    // Covers both sides of the range, its two ends and a value inside that must pass unchanged.
    const Case cases[] = {{-0.5f, 0}, {0, 0}, {0.4f, 0.4f}, {1, 1}, {1.7f, 1}};
    auto& image = e->CreateObject("Bar").AddComponent<engine::Image>();
    EXPECT_EQ(image.fillAmount(), 1.0f) << "a new image is full";
    for (const Case& c : cases) {
        image.SetFillAmount(c.set);
        EXPECT_FLOAT_EQ(image.fillAmount(), c.read) << c.set;
    }
}

TEST_F(UiTest, ImageFillFromSceneDataIsClampedToo) {
    engine::EngineConfig cfg;
    cfg.buildScenes = {[](Engine& engine, engine::Scene& scene) {
        // Scene data is a second way for a fill to enter an image, so it needs the same limits as
        // SetFillAmount: 1.5 must become 1 and -2 must become 0.
        return engine::LoadSceneData(engine, scene, engine::Json::parse(R"({"objects": [
                   {"name": "Over", "components": [{"type": "Image", "fillAmount": 1.5}]},
                   {"name": "Under", "components": [{"type": "Image", "fillAmount": -2}]}]})"),
                                     "bars.json")
            .ok;
    }};
    // The fixture's engine has to go before another is built. From here on its menu, canvas and
    // button pointers must not be used.
    e.reset();
    Engine engine(std::move(cfg));
    ASSERT_TRUE(engine.Launch());
    EXPECT_EQ(engine.activeScene()->FindRoot("Over")->GetComponent<engine::Image>()->fillAmount(), 1.0f);
    EXPECT_EQ(engine.activeScene()->FindRoot("Under")->GetComponent<engine::Image>()->fillAmount(), 0.0f);
}

TEST_F(UiTest, ClickRunsBindingsInOrderThenListeners) {
    button->AddListener([] { Note("listener 1"); });
    button->AddListener([] { Note("listener 2"); });
    // The reference is taken while the object lives and kept after its destruction, which gives
    // the binding a target that once existed.
    engine::Ref<GameObject> gone = e->CreateObject("Gone").ref();
    e->Destroy(*gone);
    // Runs a frame after Destroy, so that the object is gone by the time of the click.
    e->Step();
    button->onClick = {To("SetLevel", "3"),
                       To("SetVolume", "0.75"),
                       {gone, "", "Next", ""},  // a missing target is skipped with an error
                       To("SetMusic", "false"),
                       To("SetName", "Red Fox"),
                       {menu->gameObject().ref(), "EngineTestMenu", "Next", ""}};
    // Listens only from here, so that errors from the preparation would not be counted.
    ErrorLines errors(e->logger());
    button->Click();
    // The missing third target must not stop the bindings after it, and the listeners run last
    // although they were added first.
    EXPECT_EQ(Journal(), (Lines{"SetLevel(3)", "SetVolume(0.75)", "SetMusic(false)", "SetName(Red Fox)", "Next",
                                "listener 1", "listener 2"}));
    ASSERT_EQ(errors.lines.size(), 1u);
    // The error names the button's path, so that the faulty binding can be found in the scene.
    EXPECT_NE(errors.lines[0].find("Canvas/Play"), std::string::npos) << errors.lines[0];
    EXPECT_NE(errors.lines[0].find("missing"), std::string::npos) << errors.lines[0];
}

TEST_F(UiTest, BindingArgumentTextIsConvertedToTheOperationsKind) {
    struct Case {
        const char* op;
        const char* arg;
        const char* noted;  // nullptr: the argument does not fit, an error and no call
    };
    // Text must fit its kind as a whole: "3.5" is not cut to 3, an empty text is no number, and
    // 99999999999 is beyond a 32-bit int. Flags take "1" and "0" as well as "true", but not "yes".
    // A string operation accepts the empty text.
    const Case cases[] = {
        {"SetLevel", "3", "SetLevel(3)"},
        {"SetLevel", "-12", "SetLevel(-12)"},
        {"SetLevel", "3.5", nullptr},
        {"SetLevel", "", nullptr},
        {"SetLevel", "99999999999", nullptr},
        {"SetVolume", "0.75", "SetVolume(0.75)"},
        {"SetVolume", "1", "SetVolume(1)"},
        {"SetVolume", "loud", nullptr},
        {"SetMusic", "true", "SetMusic(true)"},
        {"SetMusic", "1", "SetMusic(true)"},
        {"SetMusic", "0", "SetMusic(false)"},
        {"SetMusic", "yes", nullptr},
        {"SetName", "", "SetName()"},
        {"SetName", "Dune 7", "SetName(Dune 7)"},
        {"NoSuchOp", "", nullptr},
    };
    // Registered one by one and from a table alike; the scene loader's check of a binding
    // agrees with what a tap then does.
    const std::vector<engine::Component*> targets = {menu, tableMenu};
    for (engine::Component* target : targets)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << target->TypeName() << " " << c.op << "('" << c.arg << "')");
            Journal().clear();
            ErrorLines errors(e->logger());
            // Assigning replaces the binding of the previous case, so each click runs one
            // operation.
            button->onClick = {{target->gameObject().ref(), "", c.op, c.arg}};
            button->Click();
            // Must agree with the click in both directions, or the loader would pass bindings that
            // fail later or reject ones that work.
            EXPECT_EQ(target->AcceptsArg(c.op, c.arg), c.noted != nullptr);
            if (c.noted) {
                EXPECT_EQ(Journal(), Lines{c.noted});
                EXPECT_EQ(errors.lines, Lines{});
            } else {
                EXPECT_EQ(Journal(), Lines{});
                // A refused argument gives one error and no call, not a call with a default value.
                EXPECT_EQ(errors.lines.size(), 1u);
            }
        }
}

TEST_F(UiTest, AnOperationScheduledByItsMemberFunctionRunsUnderItsTableName) {
    tableMenu->NextLater(0.05);
    EXPECT_TRUE(tableMenu->IsInvoking());
    // Ten frames of 1/60 s are about 0.17 s, well past the 0.05 s delay. The single "Next" also
    // shows that the call does not repeat.
    for (int i = 0; i < 10; ++i) e->Step();
    EXPECT_EQ(Journal(), Lines{"Next"});
}

TEST_F(UiTest, ClickDoesNothingWhenTheButtonCannotBePressed) {
    struct Case {
        const char* name;
        // Receives the canvas too, because a parent's state can block the button as well.
        std::function<void(Button&, GameObject& canvas)> block;
    };
    const Case cases[] = {
        {"its object inactive", [](Button& b, GameObject&) { b.gameObject().SetActive(false); }},
        {"its parent inactive", [](Button&, GameObject& canvas) { canvas.SetActive(false); }},
        {"the button disabled", [](Button& b, GameObject&) { b.SetEnabled(false); }},
        {"not interactable", [](Button& b, GameObject&) { b.interactable = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds a new engine and button for each case; otherwise the block from the case before
        // would still hold and could hide a failure of this one.
        SetUp();
        button->onClick = {To("Next")};
        button->AddListener([] { Note("listener"); });
        c.block(*button, *canvas);
        button->Click();
        // Neither the binding nor the listener may run: a blocked button drops the whole click.
        EXPECT_EQ(Journal(), Lines{});
    }
}

TEST_F(UiTest, SetTextIsTracedEvenWhenTheTextDoesNotChange) {
    auto& label = e->CreateObject("Lap", &canvas->transform()).AddComponent<engine::Text>();
    // Created after the label, so that only the two SetText calls below are recorded.
    enginetest::TraceRecords trace;
    label.SetText("LAP 1");
    label.SetText("LAP 1");
    EXPECT_EQ(label.text(), "LAP 1");
    auto records = trace.OfKind("text");
    // Two records for two equal texts: the trace follows the calls, not the changes.
    ASSERT_EQ(records.size(), 2u);
    for (auto& r : records) {
        EXPECT_EQ(r.fields["path"], "Canvas/Lap");
        EXPECT_EQ(r.fields["value"], "LAP 1");
    }
}

}  // namespace
