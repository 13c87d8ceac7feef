// The routing of a song through the running document: tracks into the master, a send into a return
// track, the master as what the main group (and so a render of it) puts out.

#include "EngineTestModel.h"
#include "SyntheticDocument.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/SelectableAudioSource.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackAudioSourceWithCompensationDelay.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;

constexpr std::int32_t frames = 32;

// A test signal fed into a track's input: a source listed in the track's input summation point,
// forwarding to a stereo ramp of its own (left a·f, right b·f at frame f), so that each track's
// part of a sum can be told apart.
struct TrackInput
{
    TrackInput(Track& track, float left, float right)
        : object(SelectableAudioSource::newInstance()), port(1024, 2),
          node(std::make_unique<kvl::mirror::SelectableAudioSourceNode>(object.get(), 0))
    {
        engine::AudioBuffer* buffer = port.buffer();
        buffer->stride = 2;
        for (std::int32_t f = 0; f < 1024; ++f) {
            buffer->data()[2 * f] = left * float(f % frames + 1);
            buffer->data()[2 * f + 1] = right * float(f % frames + 1);
        }
        node->setForwardedOutport(&port);
        object->adoptEngineNodeForTesting(node.get());
        TrackAudioDestination* input = track.getInputSummationPoint();
        input->insertSource(object.get(), input->sourcesCount());
    }
    SmartPtr<SelectableAudioSource> object;
    engine::AudioOutport port;
    std::unique_ptr<kvl::mirror::SelectableAudioSourceNode> node;
};

engine::BlockContext sliceContext()
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = 48000;
    context.rateReciprocal = 1.0 / 48000;
    return context;
}

// Frame f of channel c of the outport's buffer (a constant buffer repeats its first frame).
float sampleOf(const engine::Outport* outport, std::int32_t f, std::int32_t c)
{
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(outport);
    if (!buffer)
        return NAN;
    return buffer->data()[buffer->stride * f + (buffer->stride ? c % buffer->channels : c)];
}

Track* mainTrack(KavelDocument& document, std::int32_t i)
{
    return static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(i));
}

// Two main tracks and a return track fed by the first one's send, all summed into the master: the
// main group's outport (what a render of the group writes) carries the master's sum, slice after
// slice, without allocating.
TEST(DocumentRouting, TheMasterSumsTheTracksAndTheReturnTrack)
{
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 2, .returnTracks = 1, .routed = true});
    TrackGroup* group = document->getTrackGroup();
    ASSERT_EQ(group->ownedEffectTracksCount(), 1);
    TrackInput first(*mainTrack(*document, 0), 0.01f, 0.02f);
    TrackInput second(*mainTrack(*document, 1), 0.001f, -0.003f);

    DocumentNodeModel model(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
    root->installRunOrders();
    kvl::mirror::TrackGroupNode* groupNode = root->mainTrackGroup();
    ASSERT_TRUE(groupNode && groupNode->master());

    // The master's input lists the three tracks' outputs as its sources, each pointed at its track.
    auto* masterTrack = group->getMasterTrack();
    auto* masterInput = dynamic_cast<kvl::mirror::AudioDestinationNode*>(
        masterTrack->getInputSummationPoint()->engineNodeIfCreated());
    ASSERT_TRUE(masterInput);
    ASSERT_EQ(masterInput->sourceCount(), 3);
    const std::vector<Track*> feeding{mainTrack(*document, 0), mainTrack(*document, 1),
                                      group->ownedEffectTrackAt(0)};
    for (std::int32_t i = 0; i < std::int32_t(feeding.size()); ++i) {
        auto* node = dynamic_cast<kvl::mirror::TrackNode*>(feeding[std::size_t(i)]->engineNodeIfCreated());
        ASSERT_TRUE(node);
        ASSERT_TRUE(node->postFaderSourceWithDelay());
        EXPECT_EQ(masterInput->sourceAt(i), node->postFaderSourceWithDelay());
        EXPECT_EQ(node->postFaderSourceWithDelay()->audioOutport(), node->getOutport(0)) << i;
    }
    // The return track's input takes the send's output.
    auto* send = mainTrack(*document, 0)->getMixer()->sendAt(0);
    auto* returnInput = dynamic_cast<kvl::mirror::AudioDestinationNode*>(
        group->ownedEffectTrackAt(0)->getInputSummationPoint()->engineNodeIfCreated());
    ASSERT_TRUE(returnInput && send);
    ASSERT_EQ(returnInput->sourceCount(), 1);
    EXPECT_EQ(returnInput->sourceAt(0), send->getSendOutput()->engineNodeIfCreated());

    const engine::BlockContext context = sliceContext();
    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 100; ++slice)
        root->processBlock(context);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();

    auto* trackNode = dynamic_cast<kvl::mirror::TrackNode*>(mainTrack(*document, 0)->engineNodeIfCreated());
    if (trackNode->trackMuteSource()) {
        GTEST_SKIP() << "the tracks' mixers run: the levels through faders and sends belong to the "
                        "mixer wiring's document test";
    }
    // Without mixers a track's output is its summed input, and the send stays silent.
    const engine::Outport* out = groupNode->getOutport(0);
    for (std::int32_t f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_FLOAT_EQ(sampleOf(out, f, 0), (0.01f + 0.001f) * float(f + 1));
        EXPECT_FLOAT_EQ(sampleOf(out, f, 1), (0.02f - 0.003f) * float(f + 1));
    }
}

// The document's switch of latency compensation for audio recordings is what its recorders ask
// their sources with: the root node takes it when it is made and follows its changes (no message: an
// engine-wide switch); without a running engine there is no device to ask.
TEST(DocumentRouting, TheRecordingLatencySwitchIsTheDocuments)
{
    SmartPtr<KavelDocument> document = syntheticDocument({.tracks = 1});
    document->applyCompensateLatencyForAudioRecording(true);
    std::unique_ptr<kvl::mirror::EngineObjectNode> made(document->createEngineNode());
    auto* root = dynamic_cast<kvl::mirror::KavelDocumentNode*>(made.get());
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->recordingLatency().compensate);
    EXPECT_EQ(root->recordingLatency().device, nullptr);
    document->adoptEngineNodeForTesting(root);
    document->applyCompensateLatencyForAudioRecording(false);
    EXPECT_FALSE(root->recordingLatency().compensate);
    document->applyCompensateLatencyForAudioRecording(true);
    EXPECT_TRUE(root->recordingLatency().compensate);
}

} // namespace
} // namespace model::test
