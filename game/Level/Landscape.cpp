/*
 * Pairs a name with a pointer to each Landscape member, so that code holding the table can reach
 * the settings by name.
 */
#include "game/Level/Landscape.h"

#include "engine/Fields.h"

// Needs no instance; the compiler does not check a string against its member, so renaming one
// leaves the other as it was.
void Landscape::Describe(engine::FieldTable<Landscape>& t) {
    t.Field("mode", &Landscape::mode)
        .Field("landscape", &Landscape::landscape)
        .Field("slopeEasy", &Landscape::slopeEasy)
        .Field("slopeHard", &Landscape::slopeHard)
        .Field("reliefWavelength", &Landscape::reliefWavelength)
        .Field("groundRelief", &Landscape::groundRelief)
        .Field("groundWavelength", &Landscape::groundWavelength)
        .Field("dunes", &Landscape::dunes)
        .Field("humpsPerKmEasy", &Landscape::humpsPerKmEasy)
        .Field("humpsPerKmHard", &Landscape::humpsPerKmHard)
        .Field("humpHeight", &Landscape::humpHeight)
        .Field("humpLength", &Landscape::humpLength)
        .Field("trackGrip", &Landscape::trackGrip)
        .Field("groundGrip", &Landscape::groundGrip)
        .Field("patchesPerKmEasy", &Landscape::patchesPerKmEasy)
        .Field("patchesPerKmHard", &Landscape::patchesPerKmHard)
        .Field("patchLength", &Landscape::patchLength)
        .Field("patchGrip", &Landscape::patchGrip)
        .Field("patchDrag", &Landscape::patchDrag)
        .Field("trackDrag", &Landscape::trackDrag)
        .Field("groundDrag", &Landscape::groundDrag)
        .Field("scenery", &Landscape::scenery)
        .Field("sceneryDensity", &Landscape::sceneryDensity);
}
