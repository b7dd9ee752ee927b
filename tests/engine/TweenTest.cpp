// Fill tweens: reaching the target at the duration, on scaled or real time.
#include "engine/Tween.h"

#include <gtest/gtest.h>

#include "EngineTestKit.h"
#include "engine/Engine.h"
#include "engine/Ui.h"

namespace {

using enginetest::Launched;
using enginetest::Steps;

TEST(TweenTest, FillReachesItsTargetAtItsDuration) {
    struct Case {
        const char* name;
        bool realtime;
        double timeScale;
        // Frames follow from duration, step and scale: 0.5 s is 30 frames at full speed and 60 at
        // half speed. Real time ignores the scale, so it needs 30 even when time stands still.
        int frames;  // fixed 1/60 s frames for a 0.5 s tween
    };
    const Case cases[] = {
        {"scaled time", false, 1.0, 30},
        {"scaled time at half speed", false, 0.5, 60},
        {"real time at half speed", true, 0.5, 30},
        {"real time with time stopped", true, 0.0, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Launched();
        e->SetTimeScale(c.timeScale);
        auto& image = e->CreateObject("Bar").AddComponent<engine::Image>();
        image.SetFillAmount(0.2f);
        e->tweens().Fill(image, 0.8f, 0.5, c.realtime);

        // Half the frames cover half the way from 0.2 to 0.8, which is 0.5.
        Steps(*e, c.frames / 2);
        EXPECT_NEAR(image.fillAmount(), 0.5f, 1e-4) << "halfway";
        // Stops one frame short: 15 + 14 = 29 of 30. The single step after it must land on the
        // target and also remove the tween.
        Steps(*e, c.frames / 2 - 1);
        EXPECT_LT(image.fillAmount(), 0.8f) << "one frame early";
        e->Step();
        EXPECT_FLOAT_EQ(image.fillAmount(), 0.8f);
        EXPECT_EQ(e->tweens().active(), 0u);
    }
}

TEST(TweenTest, ScaledFillWaitsWhileTimeIsStopped) {
    auto e = Launched();
    e->SetTimeScale(0);
    auto& image = e->CreateObject("Bar").AddComponent<engine::Image>();
    image.SetFillAmount(0);
    e->tweens().Fill(image, 1, 0.5);
    // 60 frames are 1 s, twice the duration, yet the tween must neither move nor be dropped.
    Steps(*e, 60);
    EXPECT_EQ(image.fillAmount(), 0.0f);
    EXPECT_EQ(e->tweens().active(), 1u);
}

TEST(TweenTest, LaterFillOfTheSameImageReplacesTheEarlierOne) {
    auto e = Launched();
    auto& image = e->CreateObject("Bar").AddComponent<engine::Image>();
    image.SetFillAmount(0);
    e->tweens().Fill(image, 1, 1.0);
    Steps(*e, 6);
    e->tweens().Fill(image, 0, 0);  // no duration: at once
    EXPECT_EQ(image.fillAmount(), 0.0f);
    EXPECT_EQ(e->tweens().active(), 0u);
    // More frames show that the first tween, a tenth of the way along when replaced, no longer
    // writes to the image.
    Steps(*e, 6);
    EXPECT_EQ(image.fillAmount(), 0.0f);
}

TEST(TweenTest, FillOfADestroyedImageIsDropped) {
    auto e = Launched();
    auto& bar = e->CreateObject("Bar");
    e->tweens().Fill(bar.AddComponent<engine::Image>(), 0, 1.0);
    e->Destroy(bar);
    // Two frames are far from the 60 this tween would need, so an empty list means it was dropped,
    // not finished.
    Steps(*e, 2);
    EXPECT_EQ(e->tweens().active(), 0u);
}

}  // namespace
