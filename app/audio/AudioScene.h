#pragma once
// What the mixer hears of a frame, as plain data: the scene's audio sources as they stand
// and the player vehicle's telemetry. The session's side reads it from the game
// (app/session/AudioCapture.h) without calling any game operation, so the trace cannot
// change because something listens.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/audio/Clips.h"

namespace app::audio {

struct SourceView {
    std::uint64_t id = 0;                   // the source's own number, the same every frame
    std::shared_ptr<const ClipData> clip;   // what Play started (null: no clip)
    bool loop = false;
    float volume = 1;
    bool playing = false;
    unsigned plays = 0;                     // a new number: the clip starts from the beginning
    bool music = false;                     // the sound manager's music source
    struct Shot {
        int number;
        std::shared_ptr<const ClipData> clip;
    };
    std::vector<Shot> shots;                // the latest one-shots, oldest first
};

struct VehicleView {
    bool present = false;   // a player vehicle is in the scene
    bool running = false;   // its engine runs
    float rpm = 0;
    float throttle = 0;     // -1..1
    int gear = 1;
    float speed = 0;        // m/s, negative backwards
    float slip = 0;         // 0..1
    float grip = 1;         // 1 a dirt track, less on loose sand
    int wheelsTouching = 0;
    unsigned landings = 0;  // running counts; a rise is a thump
    unsigned impacts = 0;
};

struct AudioScene {
    std::vector<SourceView> sources;
    VehicleView vehicle;
};

}  // namespace app::audio
