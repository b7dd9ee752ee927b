// The window's sound on SDL's own drivers: with the dummy driver the device opens and its
// callback mixes the game; with no driver the game goes on silently after one line.
#ifdef DUSTLINE_HAS_WINDOW
#include "app/window/Sound.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "app/session/AudioCapture.h"
#include "app/session/Session.h"

namespace {

class WindowSound : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "dustline-wsound-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        ::unsetenv("SDL_AUDIODRIVER");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    app::WorldSettings world_;
};

TEST_F(WindowSound, WithoutADeviceTheGamePlaysSilentlyAfterOneLine) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::ostringstream out;
    app::window::Sound sound(out);
    EXPECT_FALSE(sound.open());
    const std::string said = out.str();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("playing silently"), std::string::npos) << said;

    app::Session session({dir_, 1, {}}, world_);
    session.Launch();
    for (int i = 0; i < 30; ++i) {
        session.RunFrames(1);
        sound.Frame(app::CaptureAudio(session.engine(), app::audio::ClipBank::Shared()));
    }
    EXPECT_TRUE(session.failure().empty());
}

TEST_F(WindowSound, ADeviceMixesTheGameInItsCallback) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::ostringstream out;
    app::window::Sound sound(out);
    if (!sound.open()) GTEST_SKIP() << "no dummy audio driver here: " << out.str();
    EXPECT_TRUE(out.str().empty()) << out.str();
    app::Session session({dir_, 1, {}}, world_);
    session.Launch();
    // The game runs its frames while SDL's audio thread pulls buffers (each 512 frames, 11.6
    // ms); the counters are read as the window reads them, while that thread writes them.
    constexpr std::uint64_t kBuffers = 8;
    for (int i = 0; i < 60 || (sound.callbacks() < kBuffers && i < 5000); ++i) {
        session.RunFrames(1);
        sound.Frame(app::CaptureAudio(session.engine(), app::audio::ClipBank::Shared()));
        SDL_Delay(2);
    }
    const app::window::Sound::Stats s = sound.stats();
    EXPECT_GE(s.callbacks, kBuffers) << "the device's callback ran";
    EXPECT_NEAR(s.bufferSeconds, static_cast<double>(s.callbacks) * 512 / 44100, 1e-9) << "each one mixed a whole buffer";
    // The summary reads the counters again while the audio thread goes on: it names a count
    // from the one read before it to the one read after it.
    const std::string summary = sound.Summary();
    const std::uint64_t after = sound.callbacks();
    unsigned long long named = 0;
    ASSERT_EQ(std::sscanf(summary.c_str(), "sound: %llu callbacks", &named), 1) << summary;
    EXPECT_GE(named, s.callbacks) << summary;
    EXPECT_LE(named, after) << summary;
    EXPECT_TRUE(session.failure().empty());
}

}  // namespace
#endif
