/*
 * Checks that the routing nodes mirror what their objects send them, by calling the nodes directly
 * with no engine running. One test drives a send's mixer list through inserts, removals, a clear
 * and an overflow. The other posts attribute messages to sources, a selector and a monitoring
 * router, and checks that malformed ones leave the earlier value in place.
 */
#include "engine/mirror/routing/SourceBusNodes.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/SendAudioSourceLine.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/SelectorNodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kvl::mirror {
namespace {

using ArgumentsPtr = std::unique_ptr<engine::Arguments>;

// Copies the list in its stored order, so one comparison checks both membership and order.
std::vector<EngineObjectNode*> mixersOf(const SendAudioSourceNode& node)
{
    std::vector<EngineObjectNode*> mixers;
    for (std::size_t i = 0; i < node.mixerCount(); ++i)
        mixers.push_back(node.mixerAt(i));
    return mixers;
}

// The send source's node follows the child commands of its mixers: inserts at their index, removes
// by index (or, where a dropped insert shifted the list, by node), clears; past its room an insert
// is dropped and counted, never a growth.
TEST(SourceBusNodes, theSendSourceNodeFollowsItsMixers)
{
    // Plain send nodes stand in as mixers. They have no mute, so the test covers the list's order
    // and not the silencing.
    SendAudioSourceNode send(nullptr);
    SendAudioSourceNode a(nullptr), b(nullptr), c(nullptr);
    send.childInserted(core::line::send_audio_source::relation::mixersToMuteFrom, &a, 0);
    send.childInserted(core::line::send_audio_source::relation::mixersToMuteFrom, &b, 0);
    send.childInserted(core::line::send_audio_source::relation::mixersToMuteFrom, &c, 1);
    // Inserting a at 0 gives a, b at 0 gives b a, and c at 1 gives b c a.
    EXPECT_EQ(mixersOf(send), (std::vector<EngineObjectNode*>{&b, &c, &a}));
    send.childRemoved(core::line::send_audio_source::relation::mixersToMuteFrom, &c, 1);
    EXPECT_EQ(mixersOf(send), (std::vector<EngineObjectNode*>{&b, &a}));
    // Index 0 now holds b, while c has already gone. A removal that trusted the index alone would
    // take b out.
    send.childRemoved(core::line::send_audio_source::relation::mixersToMuteFrom, &c, 0);
    EXPECT_EQ(mixersOf(send), (std::vector<EngineObjectNode*>{&b, &a})) << "not in the list";
    send.relationCleared(core::line::send_audio_source::relation::mixersToMuteFrom);
    EXPECT_EQ(send.mixerCount(), 0u);

    // The loop runs to maxMixers inclusive, 65 inserts into a room of 64, so exactly the last one
    // is dropped. The same node may be listed many times.
    for (std::size_t i = 0; i <= SendAudioSourceNode::maxMixers; ++i)
        send.childInserted(core::line::send_audio_source::relation::mixersToMuteFrom, &a, std::int64_t(i));
    EXPECT_EQ(send.mixerCount(), SendAudioSourceNode::maxMixers);
    EXPECT_EQ(send.droppedMixers(), 1);
}

// The selectable sources, the source selector and the monitoring router keep what their objects
// post; a message of another shape changes nothing.
TEST(SourceBusNodes, nodesKeepWhatTheirObjectsPost)
{
    SelectableAudioSourceNode audio(nullptr, 12);
    SelectableNoteSourceNode notes(nullptr, 3);
    SourceSelectorNode selector(nullptr, nullptr, 0);

    // A negative delay is kept as posted, unlike the selector's compensation delay, which is
    // raised to at least 0.
    audio.applyAttribute(core::line::selectable_audio_source::message::recordingCompensationDelay,
                         ArgumentsPtr(engine::Arguments::withInt32(-40)).get());
    notes.applyAttribute(core::messages::selectable_note_source::midiChannel,
                         ArgumentsPtr(engine::Arguments::withInt64(15)).get());
    // The channel message expects a 64-bit integer. If this switch were converted instead of
    // ignored, the channel would become 1 and the check for 15 below would fail.
    notes.applyAttribute(core::messages::selectable_note_source::midiChannel,
                         ArgumentsPtr(engine::Arguments::withBool(true)).get());
    selector.applyAttribute(core::line::source_selector::message::selectedSource,
                            ArgumentsPtr(engine::Arguments::withNodeRef(&audio)).get());
    // The record brings the line and queue built for 256 frames. The temporary pointer frees the
    // record at the end of the statement, after the node has made its exchange.
    selector.applyAttribute(core::line::source_selector::message::compensationDelay,
                            ArgumentsPtr(SourceSelectorNode::compensationDelayArguments(256)).get());
    EXPECT_EQ(audio.recordingCompensationDelay(), -40);
    EXPECT_EQ(notes.midiChannel(), 15);
    EXPECT_EQ(selector.source(), &audio);
    EXPECT_EQ(selector.compensationDelay(), 256);
    selector.applyAttribute(core::line::source_selector::message::compensationDelay,
                            ArgumentsPtr(engine::Arguments::withInt32(512)).get());
    EXPECT_EQ(selector.compensationDelay(), 256) << "a delay without its line is refused";
    // A null node is a valid selection that empties the selector, not a malformed message to be
    // ignored.
    selector.applyAttribute(core::line::source_selector::message::selectedSource,
                            ArgumentsPtr(engine::Arguments::withNodeRef(nullptr)).get());
    EXPECT_EQ(selector.source(), nullptr);

    MonitoringRouterNode router(nullptr, 32, false, true);
    router.applyAttribute(core::messages::monitoring_router::monoPreview,
                          ArgumentsPtr(engine::Arguments::withBool(true)).get());
    // The switch is still on from construction, so a 0 taken as false would show up in the check
    // below.
    router.applyAttribute(core::messages::monitoring_router::soloAsCue,
                          ArgumentsPtr(engine::Arguments::withInt32(0)).get());
    EXPECT_TRUE(router.monoPreview());
    EXPECT_TRUE(router.soloAsCue()) << "an int32 is not a switch";
    // The same message with a proper boolean does turn the switch off, which shows that the
    // earlier refusal was about the type. Mono preview must stay as it was.
    router.applyAttribute(core::messages::monitoring_router::soloAsCue,
                          ArgumentsPtr(engine::Arguments::withBool(false)).get());
    EXPECT_FALSE(router.soloAsCue());
    EXPECT_TRUE(router.monoPreview());
}

} // namespace
} // namespace kvl::mirror
