// One clip whose note timeline holds 100,000 instrument notes, each with its content timeline and
// the links the application's documents hold, written in the compact binary encoding with every
// property and read back with readObjectFromData: the notes come back as the engine's event
// classes (their apply hooks overridden), which a read must not make slower than the generated
// classes alone. Built from a tree without the engine's event classes, the same source measures
// the generated classes alone: that build is the peer.

#include "SyntheticDocument.h"

#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackTimeline.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/SerializationFormat.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using base::core::SmartPtr;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t noteCount = 100000;

// The objects below object, itself included, through its strong relationships.
std::int64_t objectsBelow(olvest::core::ModelObject* object)
{
    std::int64_t count = 1;
    for (const auto& member : object->getDefinition()->getMembers()) {
        const olvest::core::MemberKind kind = member->getMemberKind();
        if (kind != olvest::core::MemberKind::oneToOne && kind != olvest::core::MemberKind::oneToMany &&
            kind != olvest::core::MemberKind::movableOneToOne)
            continue;
        auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
        if (!relationship->isStrong())
            continue;
        for (std::int32_t i = 0; i < relationship->getCount(object); ++i)
            if (olvest::core::ModelObject* item = relationship->getItem(object, i))
                count += objectsBelow(item);
    }
    return count;
}

struct Timeline
{
    SmartPtr<kvl::core::KavelDocument> root =
        model::test::syntheticDocument({.tracks = 1, .clips = 1, .notes = noteCount});
    kvl::core::NoteEventTimeline* notes = nullptr;
    Bytes bytes;
    std::int64_t objects = 0;

    Timeline()
    {
        auto* track = static_cast<kvl::core::Track*>(root->getTrackGroup()->ownedMainTrackAt(0));
        auto* clip = static_cast<kvl::core::InstrumentNoteClipEvent*>(
            track->getTimeline()->getClipTimeline()->eventAt(0));
        notes = static_cast<kvl::core::InstrumentNoteClipContentTimeline*>(clip->getContentTimeline())
                    ->getNoteTimeline();
        olvest::core::writeObjectToData(notes, bytes,
                                        olvest::core::CompactBinarySerializationFormat::instance(),
                                        olvest::core::allPropertiesWriteOptions());
        objects = objectsBelow(notes);
    }
};

Timeline& timeline()
{
    static Timeline* const instance = new Timeline();
    return *instance;
}

// The timeline read is released inside the loop.
void BM_noteTimelineRead(benchmark::State& state)
{
    Timeline& source = timeline();
    const olvest::core::ClassDefinition& clazz = *source.notes->getDefinition();
    for (auto _ : state) {
        SmartPtr<olvest::core::ModelObject> read = olvest::core::readObjectFromData(
            clazz, source.bytes,
            SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
        benchmark::DoNotOptimize(read.get());
    }
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(source.objects),
                                                     benchmark::Counter::kIsIterationInvariantRate);
    state.counters["notes/s"] = benchmark::Counter(noteCount, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["objects"] = static_cast<double>(source.objects);
    state.counters["bytes"] = static_cast<double>(source.bytes.size());
}

} // namespace

BENCHMARK(BM_noteTimelineRead)->Unit(benchmark::kMillisecond);
