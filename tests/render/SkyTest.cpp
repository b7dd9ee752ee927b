// Where the sky's pieces go on the screen: the horizon's line, and the square round the sun
// that is shaded pixel by pixel (the rest of the sky is blended between the corners of a grid).
#ifdef DUSTLINE_HAS_RENDERER
#include "app/render/Atmosphere.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

namespace {

using app::render::kSun;
using app::render::SunSquare;

glm::mat4 Looking(glm::vec3 eye, glm::vec3 towards) {
    return glm::perspective(glm::radians(55.0f), 16.0f / 9.0f, 0.3f, 700.0f) *
           glm::lookAt(eye, eye + towards, glm::vec3(0, 1, 0));
}

TEST(Sky, TheSunsSquareHoldsTheSunWhereverTheEyeIsAndOnlyWhenTheSunIsInView) {
    for (const glm::vec3 eye : {glm::vec3(0), glm::vec3(300, 40, -120)}) {
        glm::vec4 square;
        // Looking at the sun: a small square round the middle of the screen.
        ASSERT_TRUE(SunSquare(Looking(eye, kSun), square));
        EXPECT_LT(square.x, 0.0f);
        EXPECT_LT(square.y, 0.0f);
        EXPECT_GT(square.z, 0.0f);
        EXPECT_GT(square.w, 0.0f);
        EXPECT_LT(square.z - square.x, 0.25f);  // about 6 degrees across
        EXPECT_LT(square.w - square.y, 0.25f);
        // Looking level, the other way or straight down: no square.
        EXPECT_FALSE(SunSquare(Looking(eye, glm::vec3(-kSun.x, 0, -kSun.z)), square));
        EXPECT_FALSE(SunSquare(Looking(eye, glm::vec3(0.01f, -1, 0)), square));
    }
}

}  // namespace
#endif
