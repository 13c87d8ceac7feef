#pragma once

#include "kavel_core/KavelDocument.h"

#include "base/core/SmartPtr.h"

#include <cstdint>

namespace model::test {

// The size of a synthetic arrangement: clips are dealt to the tracks in turn, notes to the clips.
struct DocumentSize
{
    std::int32_t tracks = 0;
    std::int32_t clips = 0;
    std::int32_t notes = 0;
    // Track groups nested one in the next inside the main group; the tracks are dealt to them in
    // turn (none: the tracks go straight into the main group).
    std::int32_t groups = 0;
    // Users' engine settings, each with this many file preview players of one track each.
    std::int32_t users = 0;
    std::int32_t playersPerUser = 0;
};

// A document root whose track group owns the tracks (and lists them again as its shared "tracks");
// each track's timeline holds its instrument clips, each clip's content an instrument note
// timeline. Every object starts at its definition's defaults; times, lengths, pitches, velocities
// and names vary from object to object. Needs the engine's model (engineModel()).
base::core::SmartPtr<kvl::core::KavelDocument> syntheticDocument(const DocumentSize& size);

// What a document holds, counted through the generated accessors (tracks, clips and notes of a
// document without nested groups).
DocumentSize countDocument(const kvl::core::KavelDocument& document);

} // namespace model::test
