// Instruments go to sleep once their voices have ended and their output has stayed silent: a
// document of playing instrument tracks renders the same samples whether its devices may sleep or
// never do, and while they sleep their devices run no routine.

#include "SyntheticDocument.h"

#include "kavel_core/Device.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/Transport.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

constexpr std::int32_t frames = 256;
constexpr std::int32_t rate = 48000;
constexpr std::int32_t slices = 844;      // 4.5 s: three beats at 40 bpm
constexpr std::int32_t notesSlices = 487; // 2.6 s: until the last note starts

struct Render
{
    std::vector<float> master;      // left and right, frame by frame
    std::int64_t deviceRuns = 0;    // device routines offered, summed over the slices
    std::int64_t notesRuns = 0;     // the same while the notes play
    std::int64_t lateRuns = 0;      // the same over the last second, after every note has ended
    std::int64_t lateTrackRuns = 0; // the instrument tracks' routines over the last second
};

// Four tracks of the demo's instrument (sine, lowpass, AHDSR, 8 voices), each playing a clip of
// 8 short notes a quarter beat apart from beat 0 at 40 bpm (gaps of 94 and 188 ms between some of
// them), every track sending to a return track and summed into the master. `sleeping` false:
// every module's sleep threshold is switched off, so no device ever sleeps.
Render render(bool sleeping)
{
    SmartPtr<KavelDocument> document = model::test::syntheticDocument({.tracks = 4,
                                                                       .clips = 4,
                                                                       .notes = 4 * 8,
                                                                       .instrument = true,
                                                                       .instrumentOnEveryTrack = true,
                                                                       .returnTracks = 1,
                                                                       .routed = true,
                                                                       .everyTrackSends = true});
    std::vector<Device*> devices;
    std::vector<Track*> tracks; // those with an instrument
    for (olvest::core::ModelObject* object : model::test::graphObjects(document.get())) {
        if (auto* device = dynamic_cast<Device*>(object))
            devices.push_back(device);
        if (auto* track = dynamic_cast<Track*>(object); track && track->getDeviceChain()->devicesCount() > 0)
            tracks.push_back(track);
        if (auto* contents = dynamic_cast<DeviceContents*>(object); contents && !sleeping)
            contents->applySleepLevelThreshold(-200.0);
    }
    EXPECT_EQ(devices.size(), 4u);
    EXPECT_EQ(tracks.size(), 4u);
    document->getTransport()->getTempo()->applyValue(40);
    DocumentNodeModel model(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
    root->installRunOrders();
    root->transport()->startPlayback();
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1.0 / rate;
    const engine::Outport* master = root->mainTrackGroup()->getOutport(0);
    EXPECT_TRUE(master);
    Render result;
    result.master.reserve(std::size_t(slices) * frames * 2);
    const auto runs = [](EngineObject* object) {
        auto* node = dynamic_cast<engine::Processable*>(object->engineNodeIfCreated());
        return node && !node->processFunction().isNone();
    };
    for (std::int32_t i = 0; i < slices; ++i) {
        const bool late = i >= slices - rate / frames;
        root->processBlock(context);
        const engine::AudioBuffer* buffer = master ? engine::resolvedAudioBuffer(master) : nullptr;
        for (std::int32_t f = 0; buffer && f < frames; ++f) {
            const std::int32_t at = buffer->isConstant() ? 0 : buffer->stride * f;
            result.master.push_back(buffer->data()[at]);
            result.master.push_back(buffer->data()[at + (buffer->channels > 1 ? 1 : 0)]);
        }
        for (Device* device : devices) {
            result.deviceRuns += runs(device);
            result.notesRuns += i < notesSlices && runs(device);
            result.lateRuns += late && runs(device);
        }
        for (Track* track : tracks)
            result.lateTrackRuns += late && runs(track);
    }
    return result;
}

TEST(DeviceIdle, InstrumentsSleepBetweenAndAfterTheirNotesAndRenderTheSameSamples)
{
    const Render awake = render(false);
    const Render sleeping = render(true);
    float peak = 0;
    for (float sample : awake.master)
        peak = std::max(peak, std::abs(sample));
    ASSERT_GT(peak, 0.01f) << "the tracks play";
    ASSERT_EQ(sleeping.master.size(), awake.master.size());
    std::size_t firstDifference = awake.master.size();
    for (std::size_t i = 0; i < awake.master.size() && firstDifference == awake.master.size(); ++i) {
        if (sleeping.master[i] != awake.master[i])
            firstDifference = i;
    }
    EXPECT_EQ(firstDifference, awake.master.size())
        << "first differing frame " << firstDifference / 2 << ": " << sleeping.master[firstDifference]
        << " against " << awake.master[firstDifference];

    // Never sleeping, every device runs every slice.
    EXPECT_EQ(awake.deviceRuns, std::int64_t{4} * slices);
    // Sleeping: fewer run between the notes, and none once the notes have ended; the tracks then go
    // idle too, which they cannot while their instruments stay awake.
    EXPECT_LT(sleeping.notesRuns, awake.notesRuns * 9 / 10);
    EXPECT_EQ(sleeping.lateRuns, 0);
    EXPECT_EQ(sleeping.lateTrackRuns, 0);
    EXPECT_GT(awake.lateTrackRuns, 0);
}

} // namespace
