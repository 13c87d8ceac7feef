// The routing model's engine classes: sources, destinations and selectors post what their nodes
// need (held values again, channel routings whole, list changes in step), and the generated facts
// of the file and sample references.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "kavel_core/ComputerKeyboardSource.h"
#include "kavel_core/DestinationSelector.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChainNoteSource.h"
#include "kavel_core/DeviceItemReference.h"
#include "kavel_core/DeviceMidiNoteDestination.h"
#include "kavel_core/DeviceNoteSource.h"
#include "kavel_core/EngineDeviceChainAudioSourceWithCompensationDelay.h"
#include "kavel_core/EngineDeviceMidiNoteDestination.h"
#include "kavel_core/EngineDeviceNoteSource.h"
#include "kavel_core/EngineHardwareAudioDestination.h"
#include "kavel_core/EngineHardwareAudioSource.h"
#include "kavel_core/EngineHardwareNoteDestination.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/MonitoringAudioDestination.h"
#include "kavel_core/MonitoringRouter.h"
#include "kavel_core/OmniNoteSource.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/SampleReference.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SourceSelector.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackNoteSource.h"
#include "kavel_core/TrackPostFaderAudioSource.h"
#include "kavel_core/TrackPreFaderAudioSource.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/DestinationIoBusLine.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareAudioDestinationLine.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareAudioSourceLine.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareNoteDestinationLine.h"
#include "engine/mirror/messages/kavel_core/SelectableAudioSourceLine.h"
#include "engine/mirror/messages/kavel_core/SendAudioSourceLine.h"
#include "engine/mirror/messages/kavel_core/SourceSelectorLine.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "olvest/core/attributes/AttributeKind.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace model::test {
namespace {

namespace line = kvl::core::line;
using base::core::SmartPtr;
using kvl::core::EngineObject;
using kvl::mirror::EngineCommand;
using olvest::core::ModelObject;

// Looks the attribute or relationship up by name in the object's own definition. The cast is not
// checked, so Definition has to be the class the member was really declared with; a wrong name
// shows up as a failure that prints the name.
template <class Definition> const Definition& member(const ModelObject& object, const char* name)
{
    const auto* found = object.getDefinition()->findMemberByName(base::core::String(name));
    EXPECT_NE(found, nullptr) << name;
    return *static_cast<const Definition*>(found);
}

// The application's change of attribute `name`, through the definition as a change request
// applies it.
template <class Definition, class Value>
void applyFromApplication(ModelObject& object, const char* name, Value value)
{
    member<Definition>(object, name).setValueThroughObject(&object, value);
}

// Returns the node as a plain pointer, the form in which a recorded row carries it, and gives null
// instead of creating a node when there is none. Expected rows can therefore be built without
// changing what they describe.
const void* nodeOf(const EngineObject& object)
{
    return object.engineNodeIfCreated();
}

// The hooks that post in every case: the value the object holds reaches its node again when the
// application sends it unchanged, and the getter reads back what was sent.
TEST(RoutingModel, heldValuesArePostedAgain)
{
    HookBench bench;
    // One row of the table: how to make the object, change it, read it back, and which message has
    // to carry which value. The object is made inside the loop, so no case sees the state of
    // another.
    struct Case
    {
        const char* what;
        std::function<SmartPtr<EngineObject>()> make;
        std::function<void(ModelObject&)> apply;
        std::function<Argument(const ModelObject&)> read;
        std::int32_t message;
        // Serves twice: as the one argument of the expected message and as the value that `read`
        // has to return. Both therefore need the same argument type, not just the same number.
        Argument posted;
    };
    using olvest::core::BoolAttributeDefinition;
    using olvest::core::Int32AttributeDefinition;
    // A case of an attribute of the definition class that `kind` points to.
    auto valueCase = [&](auto* kind, const char* what, auto make, const char* name, auto value,
                         std::int32_t message) {
        using Definition = std::remove_pointer_t<decltype(kind)>;
        // `kind` is used for its type alone, through decltype, so callers pass a null pointer. The
        // lambdas copy `name` and `value`, because the returned Case outlives this call.
        return Case{what,
                    make,
                    [=](ModelObject& object) { applyFromApplication<Definition>(object, name, value); },
                    [=](const ModelObject& object) {
                        // getValue takes a pointer to a mutable object even though it is used here
                        // for reading, hence the const_cast.
                        return Argument(
                            member<Definition>(object, name).getValue(const_cast<ModelObject*>(&object)));
                    },
                    message,
                    value};
    };
    auto int32Case = [&](const char* what, auto make, const char* name, std::int32_t value,
                         std::int32_t message) {
        // The null pointer picks the Definition type and is not dereferenced.
        return valueCase(static_cast<Int32AttributeDefinition*>(nullptr), what, make, name, value, message);
    };
    auto boolCase = [&](const char* what, auto make, const char* name, std::int32_t message) {
        // Boolean cases send true, so the value read back differs from a flag that was left at
        // false.
        return valueCase(static_cast<BoolAttributeDefinition*>(nullptr), what, make, name, true, message);
    };
    // The generated hook posts the int32 channel as an int64.
    auto channelCase = [&](const char* what, auto make, std::int32_t value) {
        // Starts from the ordinary int32 case, which already applies and reads the attribute
        // correctly, and then replaces the two parts that depend on the type of the posted
        // argument.
        Case c = int32Case(what, make, "midi_channel", value,
                           kvl::core::messages::selectable_note_source::midiChannel);
        // Arguments compare by type as well as by value: an int32 15 is not equal to an int64 15,
        // so the expected value has to be widened.
        c.posted = Argument(std::int64_t{value});
        // The old reader is copied into the capture before the assignment replaces c.read.
        // Capturing `c` by reference instead would make the new reader call itself.
        c.read = [read = c.read](const ModelObject& object) {
            return Argument(std::int64_t{std::get<std::int32_t>(read(object))});
        };
        return c;
    };
    // The unnamed parameter exists to deduce T from a typed null pointer. The returned maker holds
    // the bench by reference, so it may be called only while the bench is alive.
    auto made = [&]<class T>(T*) { return [&bench] { return SmartPtr<EngineObject>(bench.make<T>()); }; };
    // The values include edges: channels 0 and 15 are the two ends of the accepted range, and the
    // device chain delay of -7 has to arrive as -7, while the source selector's delay in the next
    // test is raised to 0.
    const Case cases[] = {
        int32Case("track post-fader delay", made(static_cast<kvl::core::TrackPostFaderAudioSource*>(nullptr)),
                  "absolute_delay_for_recording_compensation", 480,
                  line::selectable_audio_source::message::recordingCompensationDelay),
        int32Case("device chain delay",
                  made(static_cast<kvl::core::EngineDeviceChainAudioSourceWithCompensationDelay*>(nullptr)),
                  "absolute_delay_for_recording_compensation", -7,
                  line::selectable_audio_source::message::recordingCompensationDelay),
        channelCase("track note channel 15", made(static_cast<kvl::core::TrackNoteSource*>(nullptr)), 15),
        channelCase("device chain note channel 0",
                    made(static_cast<kvl::core::DeviceChainNoteSource*>(nullptr)), 0),
        int32Case("MIDI device index", made(static_cast<kvl::core::EngineHardwareNoteDestination*>(nullptr)),
                  "midi_device_index", 3, line::engine_hardware_note_destination::message::midiDeviceIndex),
        Case{"cue and preview", made(static_cast<kvl::core::EngineHardwareAudioDestination*>(nullptr)),
             [](ModelObject& object) {
                 applyFromApplication<BoolAttributeDefinition>(object, "should_be_used_for_cue_and_preview",
                                                               true);
             },
             [](const ModelObject& object) {
                 // Reads through the class's own getter, not through the definition as the cases
                 // built by valueCase do.
                 return Argument(static_cast<const kvl::core::EngineHardwareAudioDestination&>(object)
                                     .getShouldBeUsedForCueAndPreview());
             },
             kvl::core::messages::engine_hardware_audio_destination::shouldBeUsedForCueAndPreview, true},
        boolCase("mono preview", made(static_cast<kvl::core::MonitoringRouter*>(nullptr)), "mono_preview",
                 kvl::core::messages::monitoring_router::monoPreview),
        boolCase("solo as cue", made(static_cast<kvl::core::MonitoringRouter*>(nullptr)), "solo_as_cue",
                 kvl::core::messages::monitoring_router::soloAsCue),
    };
    for (const Case& c : cases) {
        SmartPtr<EngineObject> object = c.make();
        // The node has to be there before the changes are applied, as the expected messages are
        // addressed to it.
        bench.giveNode(*object);
        c.apply(*object);
        // The second call sends the value that the object already holds. A hook that skipped
        // unchanged values would leave one row where two are expected.
        c.apply(*object);
        EXPECT_EQ(c.read(*object), c.posted) << c.what;
        // The complete batch is compared, so an additional message fails the case just as a lost
        // one does.
        EXPECT_EQ(bench.commit(), (std::vector<Row>{HookBench::message(*object, c.message, {c.posted}),
                                                    HookBench::message(*object, c.message, {c.posted})}))
            << c.what;
    }
}

// The selector's delay is posted with the delay line and note queue built for it here, off the
// audio thread: the delay held (a negative one as 0), then the two handovers, again on every post.
TEST(RoutingModel, theSelectorDelayCarriesItsDelayLines)
{
    HookBench bench;
    // Each pair is the value sent and the delay expected in the message: 64 stays 64, and -64
    // becomes 0. A new selector is made for each pair, so the second does not start from the first
    // one's delay.
    for (auto [value, posted] : {std::pair{64, 64}, {-64, 0}}) {
        SCOPED_TRACE(value);
        SmartPtr<EngineObject> selector(bench.make<kvl::core::SourceSelector>());
        bench.giveNode(*selector);
        applyFromApplication<olvest::core::Int32AttributeDefinition>(*selector, "compensation_delay", value);
        // Sends the same delay again; the second post has to carry a full set of three arguments
        // too, not just the number.
        applyFromApplication<olvest::core::Int32AttributeDefinition>(*selector, "compensation_delay", value);
        const std::vector<Row> rows = bench.commit();
        // Stops the test here on a wrong count, and the same is done for the arguments below
        // before the first one is indexed.
        ASSERT_EQ(rows.size(), 2u);
        for (const Row& row : rows) {
            EXPECT_EQ(row.id, line::source_selector::message::compensationDelay);
            // The delay is argument 0 and the two handovers make up the rest. Their presence is
            // checked by the count, not by their contents, since they are built anew for the post.
            ASSERT_EQ(row.arguments.size(), 3u);
            EXPECT_EQ(row.arguments[0], Argument(posted));
        }
    }
}

// A MIDI channel lives in a signed byte: the application's value outside 0..15 is refused before
// the hook, so the byte keeps its channel and nothing reaches the node.
TEST(RoutingModel, midiChannelsOutsideTheirRangeAreRefused)
{
    HookBench bench;
    auto source = bench.make<kvl::core::TrackNoteSource>();
    auto selector = bench.make<kvl::core::DestinationSelector>();
    bench.giveNode(*source);
    // Gives both objects a valid channel first, so that a refused value can be told from one that
    // was stored over it.
    applyFromApplication<olvest::core::Int32AttributeDefinition>(*source, "midi_channel", 9);
    applyFromApplication<olvest::core::Int32AttributeDefinition>(*selector, "midi_channel", 15);
    // Takes the message for channel 9 out of the queue, so that the last check of the test sees
    // just what the refused values posted.
    bench.commit();
    // 16 and -1 are the nearest values outside the range. 128 does not fit a signed byte. 265 has
    // 9 as its low byte, the channel the source already holds, so a range check made after
    // narrowing would let it through and the getter would still read 9.
    for (std::int32_t channel : {16, -1, 128, 256 + 9}) {
        EXPECT_THROW(
            applyFromApplication<olvest::core::Int32AttributeDefinition>(*source, "midi_channel", channel),
            olvest::core::ValueOutOfRangeException)
            << channel;
        EXPECT_THROW(
            applyFromApplication<olvest::core::Int32AttributeDefinition>(*selector, "midi_channel", channel),
            olvest::core::ValueOutOfRangeException)
            << channel;
    }
    EXPECT_EQ(source->getMidiChannel(), 9);
    EXPECT_EQ(selector->getMidiChannel(), 15);
    // The selector was given no node, so the empty batch speaks for the source; the selector is
    // covered by its exception and its getter.
    EXPECT_TRUE(bench.commit().empty());
}

// A plug-in device's MIDI input that a track's note source feeds, deleted with its device: its node
// lets go of the source in the batch that removes it, so that the source's next channel, posted
// after the node was freed, reaches no destination.
TEST(RoutingModel, aDeletedDeviceInputLetsGoOfItsSources)
{
    HookBench bench;
    ObjectMaker maker;
    SmartPtr<kvl::core::KavelDocument> document = syntheticDocument({.tracks = 1});
    // The document comes from syntheticDocument and not from bench.make, so it has to be connected
    // to the bench's engine context by hand before nodes are asked for.
    document->setEngineContext(&bench.context);
    auto* track = static_cast<kvl::core::Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    kvl::core::DeviceChain& chain = *track->getDeviceChain();
    maker.addPluginDevice(chain);
    // The code relies on the new device standing last in the chain: with one device in it the
    // index is 0, with three it is 2.
    const std::int32_t at = chain.devicesCount() - 1;
    auto* contents = static_cast<kvl::core::PluginDeviceContents*>(chain.deviceAt(at)->getDeviceContents());
    kvl::core::EngineDeviceMidiNoteDestination* destination = contents->getMidiNoteDestination();
    ASSERT_NE(destination, nullptr);
    // Asking for the node here makes sure that the destination has one before the source is
    // inserted; a destination bus without a node posts no source changes.
    auto* destinationNode =
        static_cast<kvl::mirror::EngineDeviceMidiNoteDestinationNode*>(destination->getEngineNode());
    auto source = bench.make<kvl::core::TrackNoteSource>();
    auto* sourceNode = static_cast<kvl::mirror::SelectableNoteSourceNode*>(source->getEngineNode());
    destination->insertSource(source.get(), 0);
    // The two nodes are linked when the batch is delivered, not when the source is inserted, so
    // the link can be checked only after this commit.
    bench.commit();
    ASSERT_EQ(sourceNode->destination(), destinationNode);

    // After this call `destination` and `destinationNode` must not be dereferenced, as their
    // device is being deleted. What follows looks at the source's side alone, which the test
    // itself keeps alive.
    chain.removeDevice(chain.deviceAt(at), at, true);
    bench.commit();
    // Runs the work that the engine side has queued for the model side. It comes after the commit
    // that removes the node and before the source is used again, so the channel below is posted
    // once the node is gone.
    bench.queue.runModelActions();
    EXPECT_EQ(sourceNode->destination(), nullptr);
    // No expectation follows this post. The delivery itself is the test: a source node that still
    // pointed at the freed destination would reach into it during the commit.
    source->applyMidiChannel(3);
    bench.commit();
}

// What a node of a hardware bus receives: the routing block read back, or the text of a string.
struct Received
{
    // A message fills at most one of `routing` and `text`, according to the type of its first
    // argument, and leaves the other empty. The defaulted comparison lets a test compare complete
    // logs.
    std::int32_t message;
    std::vector<std::int8_t> routing;
    std::string text;
    bool operator==(const Received&) const = default;
};

// Stands in for the real node of a bus and writes down each message it is delivered. Several nodes
// can share one log, which then also shows the order of delivery between them.
class ReceivingNode final : public kvl::mirror::EngineObjectNode
{
public:
    ReceivingNode(EngineObject* object, std::vector<Received>& log) : EngineObjectNode(object), log_(log) {}

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        Received received{messageId, {}, {}};
        // The type of argument 0 is tested before it is read, because the same node class serves
        // messages that carry a block and messages that carry a string.
        if (line::holds<line::Block>(arguments, 0)) {
            const auto routing = line::Block::valuesOf<std::int8_t>(arguments->ownedBlockAt(0));
            // The bytes are copied, since the block belongs to the message's arguments while the
            // log entry is kept after the delivery.
            received.routing.assign(routing.begin(), routing.end());
        }
        if (line::holds<base::core::String>(arguments, 0))
            received.text = arguments->takeString(0).toUtf8();
        log_.push_back(std::move(received));
    }

private:
    // Held by reference and owned by the test, so the log has to live for as long as messages can
    // be delivered to the node.
    std::vector<Received>& log_;
};

// A channel routing travels whole, whatever its length, after every change from the application:
// the hardware source as message 0, the hardware destination as message 3.
TEST(RoutingModel, channelRoutingsOfAnyLengthArriveWhole)
{
    HookBench bench;
    std::vector<Received> log;
    auto source = bench.make<kvl::core::EngineHardwareAudioSource>();
    auto destination = bench.make<kvl::core::EngineHardwareAudioDestination>();
    // Takes the place of bench.giveNode: the bus gets the logging node, so the test sees the
    // decoded contents of a message and not just the recorded row.
    source->adoptEngineNodeForTesting(new ReceivingNode(source.get(), log));
    destination->adoptEngineNodeForTesting(new ReceivingNode(destination.get(), log));

    // Covers an empty routing, short ones of odd and even length, and a long one. The second 64
    // sends the same bytes again, which has to be posted like a change.
    for (std::size_t length : {0u, 5u, 6u, 64u, 64u}) {
        std::vector<std::int8_t> routing(length);
        // Odd positions are negative, so length 5 gives 0, -1, 2, -3, 4. This shows that signs and
        // order survive, and even at length 64 the last value, -63, fits a signed byte.
        for (std::size_t i = 0; i < length; ++i)
            routing[i] = static_cast<std::int8_t>(i % 2 ? -std::int32_t(i) : std::int32_t(i));
        using Bytes = olvest::core::ByteArrayAttributeDefinition;
        applyFromApplication<Bytes>(*source, "channel_routing", routing);
        applyFromApplication<Bytes>(*destination, "channel_routing", routing);
        // Removes the entries of the previous length. The messages of this round are not lost by
        // it, as they reach the nodes during the commit that follows.
        log.clear();
        bench.commit();
        EXPECT_EQ(source->getChannelRouting(), routing);
        // The source is changed before the destination, and the shared log has to show the two
        // messages in that order.
        EXPECT_EQ(log, (std::vector<Received>{
                           {line::engine_hardware_audio_source::message::channelRouting, routing, {}},
                           {line::engine_hardware_audio_destination::message::channelRouting, routing, {}}}))
            << length << " bytes";
    }
}

// The engine's own routing change is recorded for the application and not stored: the stored bytes
// change only when the application's value comes back through the apply hook.
TEST(RoutingModel, theEngineRoutingChangeIsRecordedNotStored)
{
    // The recorder is not handed to anything: its existence is enough for changes to be recorded.
    // It therefore has to be constructed before the setters below run.
    olvest::core::test::RecordingChangeRecorder recorder;
    HookBench bench;
    auto source = bench.make<kvl::core::EngineHardwareAudioSource>();
    auto destination = bench.make<kvl::core::EngineHardwareAudioDestination>();
    bench.giveNode(*source);
    bench.giveNode(*destination);
    // Uses the plain setter, the path of the engine's own changes, unlike the other tests here,
    // which go through the definition as the application does.
    source->setChannelRouting({2, 3});
    destination->setChannelRouting({0, 1, 4});
    EXPECT_TRUE(source->getChannelRouting().empty());
    EXPECT_TRUE(destination->getChannelRouting().empty());
    // Both records start from 0 items because the stored routing was empty and stays so; the new
    // sizes are the lengths of the two lists passed above.
    EXPECT_EQ(recorder.records, (std::vector<std::string>{"channel_routing 0 items -> 2 items",
                                                          "channel_routing 0 items -> 3 items"}));
    // Both buses have nodes, so the empty batch means that a recorded change posts nothing, not
    // that there was nobody to post to.
    EXPECT_TRUE(bench.commit().empty());
}

// The hardware note destination posts its name after every change from the application.
TEST(RoutingModel, theHardwareNoteDestinationPostsItsName)
{
    HookBench bench;
    std::vector<Received> log;
    auto destination = bench.make<kvl::core::EngineHardwareNoteDestination>();
    destination->adoptEngineNodeForTesting(new ReceivingNode(destination.get(), log));
    // The second pass sends the name that is already held. Both passes fall into one batch, so
    // this also shows that two equal messages are not merged into one.
    for (int i = 0; i < 2; ++i)
        applyFromApplication<olvest::core::StringAttributeDefinition>(*destination, "name",
                                                                      base::core::String("Synth Out"));
    bench.commit();
    EXPECT_EQ(destination->getName().toUtf8(), "Synth Out");
    EXPECT_EQ(log, (std::vector<Received>{
                       {line::engine_hardware_note_destination::message::midiDeviceName, {}, "Synth Out"},
                       {line::engine_hardware_note_destination::message::midiDeviceName, {}, "Synth Out"}}));
}

Row destinationMessage(const EngineObject& destination, std::int32_t message, std::vector<Argument> arguments)
{
    return HookBench::message(destination, message, std::move(arguments));
}

// A destination bus posts an inserted source (0), a removed one (1) with the index and the source's
// node, and a clear (2), also of an empty list; without a node it posts nothing and makes no node.
TEST(RoutingModel, destinationBusesPostTheirSourceChanges)
{
    HookBench bench;
    auto destination = bench.make<kvl::core::TrackAudioDestination>();
    auto pre = bench.make<kvl::core::TrackPreFaderAudioSource>();
    auto post = bench.make<kvl::core::TrackPostFaderAudioSource>();
    auto input = bench.make<kvl::core::EngineHardwareAudioSource>();
    // `input` is left out on purpose: it has to get its node later, when it is inserted into a
    // destination that has one.
    for (EngineObject* source :
         {static_cast<EngineObject*>(pre.get()), static_cast<EngineObject*>(post.get())})
        bench.giveNode(*source);

    // The list changes even though nothing is posted: `pre` now stands at index 0, which the
    // indices used further down depend on.
    destination->insertSource(pre.get(), 0);
    EXPECT_TRUE(bench.commit().empty()) << "no node";
    EXPECT_EQ(input->engineNodeIfCreated(), nullptr);

    // `pre` was inserted before this call and has no row in the expected batch, which begins with
    // the changes made from here on.
    bench.giveNode(*destination);
    // The list goes from [pre] to [pre, post], then with the next call to [input, pre, post], and
    // back to [pre, post] when `input` is removed.
    destination->insertSource(post.get(), 1);
    destination->insertSource(input.get(), 0);
    ASSERT_NE(input->engineNodeIfCreated(), nullptr) << "made for the destination's node";
    destination->removeSource(input.get(), 0);
    // Index 1 holds `post`, so the source and the index do not match. The call has to throw before
    // it changes the list or posts anything.
    EXPECT_THROW(destination->removeSource(pre.get(), 1), olvest::core::IllegalArgumentException)
        << "not there";
    // The list has two entries, so index 2 is the first one past its end.
    EXPECT_ANY_THROW(destination->removeSource(post.get(), 2)) << "past the end";
    // A null source stands for whatever is at the index: `post` is removed without a comparison.
    // The row still names its node, which therefore comes from the list and not from the argument.
    destination->removeSource(nullptr, 1);
    destination->clearSources();
    destination->clearSources();
    // The two refused removals have no row here. The second clear has one, although the first had
    // already emptied the list.
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{
                  destinationMessage(*destination, line::destination_io_bus::message::sourceInserted,
                                     {std::int32_t{1}, nodeOf(*post)}),
                  destinationMessage(*destination, line::destination_io_bus::message::sourceInserted,
                                     {std::int32_t{0}, nodeOf(*input)}),
                  destinationMessage(*destination, line::destination_io_bus::message::sourceRemoved,
                                     {std::int32_t{0}, nodeOf(*input)}),
                  destinationMessage(*destination, line::destination_io_bus::message::sourceRemoved,
                                     {std::int32_t{1}, nodeOf(*post)}),
                  destinationMessage(*destination, line::destination_io_bus::message::sourcesCleared, {}),
                  destinationMessage(*destination, line::destination_io_bus::message::sourcesCleared, {}),
              }));
    EXPECT_EQ(destination->sourcesCount(), 0);

    // A device MIDI note destination has no node at all.
    auto deviceMidi = bench.make<kvl::core::DeviceMidiNoteDestination>();
    // Even the call that asks for a node returns null here. The list can still be changed, and the
    // changes stay without a message.
    EXPECT_EQ(deviceMidi->getEngineNode(), nullptr);
    deviceMidi->insertSource(pre.get(), 0);
    deviceMidi->clearSources();
    EXPECT_TRUE(bench.commit().empty());
}

// The source selector posts its source's node (0; none when emptied), also for the same source.
TEST(RoutingModel, theSourceSelectorPostsItsSource)
{
    HookBench bench;
    auto selector = bench.make<kvl::core::SourceSelector>();
    auto keyboard = bench.make<kvl::core::ComputerKeyboardSource>();
    bench.giveNode(*keyboard);
    bench.giveNode(*selector);
    selector->setEngineSource(keyboard.get());
    // Selecting the source that is already selected has to post again, hence the two equal rows
    // below.
    selector->setEngineSource(keyboard.get());
    // Emptying the selection is posted as well, as the same message with a null node, so the
    // engine side learns that the source is gone.
    selector->setEngineSource(nullptr);
    EXPECT_EQ(selector->getEngineSource(), nullptr);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{
                  HookBench::message(*selector, line::source_selector::message::selectedSource,
                                     {nodeOf(*keyboard)}),
                  HookBench::message(*selector, line::source_selector::message::selectedSource,
                                     {nodeOf(*keyboard)}),
                  HookBench::message(*selector, line::source_selector::message::selectedSource, {nullptr}),
              }));
    // The one reference is the test's own pointer; the selector has not added any.
    EXPECT_EQ(keyboard->referenceCount(), 1) << "weak";
}

// The send source keeps its node's mixers in step: child inserted after the insert, child removed
// (with the mixer at the index) before the remove, relation cleared before the clear, also of an
// empty list.
TEST(RoutingModel, theSendSourcePostsItsMixers)
{
    HookBench bench;
    auto send = bench.make<kvl::core::SendAudioSource>();
    auto first = bench.make<kvl::core::TrackMixerModule>();
    auto second = bench.make<kvl::core::TrackMixerModule>();
    bench.giveNode(*first);
    bench.giveNode(*second);
    // As with the destination bus, the model's list takes the mixer although there is no node, so
    // `first` is at index 0 when the node arrives.
    send->insertTrackMixersToMuteFrom(first.get(), 0);
    EXPECT_TRUE(bench.commit().empty()) << "no node";

    // The mixers belong to the test and the send source merely refers to them, so the node is
    // given with its children treated as references.
    bench.giveNode(*send, HookBench::Children::referenced);
    // Inserting at the front moves `first` to index 1; the list is now [second, first].
    send->insertTrackMixersToMuteFrom(second.get(), 0);
    // Index 1 holds `first`, not `second`, so the removal is refused. The next call fails because
    // index 2 is past the end of the two entries.
    EXPECT_THROW(send->removeTrackMixersToMuteFrom(second.get(), 1), olvest::core::IllegalArgumentException);
    EXPECT_ANY_THROW(send->removeTrackMixersToMuteFrom(first.get(), 2));
    send->removeTrackMixersToMuteFrom(first.get(), 1);
    send->clearTrackMixersToMuteFrom();
    send->clearTrackMixersToMuteFrom();
    using Type = EngineCommand::Type;
    const std::int32_t relation = line::send_audio_source::relation::mixersToMuteFrom;
    // These are child commands with the index in the row itself and the mixer object as argument.
    // The destination bus instead sends messages whose arguments are the index and the source's
    // node.
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{{send.get(), Type::childInserted, relation, 0, {second.get()}},
                                {send.get(), Type::childRemoved, relation, 1, {first.get()}},
                                {send.get(), Type::relationCleared, relation, 0, {}},
                                {send.get(), Type::relationCleared, relation, 0, {}}}));
    EXPECT_EQ(send->trackMixersToMuteFromCount(), 0);
    EXPECT_EQ(first->referenceCount(), 1);
}

// Random inserts, removes and clears of a destination bus's sources and a send source's mixers:
// the lists that the recorded commands rebuild equal the model's after every batch, and the weak
// items keep their reference counts.
TEST(RoutingModel, recordedListCommandsKeepAMirrorEqualToTheModel)
{
    HookBench bench;
    auto destination = bench.make<kvl::core::MonitoringAudioDestination>();
    auto send = bench.make<kvl::core::SendAudioSource>();
    bench.giveNode(*destination);
    bench.giveNode(*send, HookBench::Children::referenced);

    // Six different classes of source, so the test does not depend on what one of them does when
    // it is inserted.
    std::vector<SmartPtr<kvl::core::SourceIoBus>> sources{bench.make<kvl::core::TrackPostFaderAudioSource>(),
                                                          bench.make<kvl::core::EngineHardwareAudioSource>(),
                                                          bench.make<kvl::core::TrackNoteSource>(),
                                                          bench.make<kvl::core::OmniNoteSource>(),
                                                          bench.make<kvl::core::SendAudioSource>(),
                                                          bench.make<kvl::core::ComputerKeyboardSource>()};
    std::vector<SmartPtr<kvl::core::TrackMixerModule>> mixers;
    for (int i = 0; i < 5; ++i)
        mixers.push_back(bench.make<kvl::core::TrackMixerModule>());
    // Messages name a source by its node while the model's list holds objects. This map leads back
    // from one to the other, so that the mirror can be compared with the list directly.
    std::map<const void*, const void*> objectOfNode;
    for (auto& source : sources) {
        // Nodes are given before the first insert; one that was made during an insert would be
        // missing from the map, and the lookup in the replay would throw.
        bench.giveNode(*source);
        objectOfNode[source->engineNodeIfCreated()] = source.get();
    }
    for (auto& mixer : mixers)
        bench.giveNode(*mixer);

    // The mirrors live through all batches: each replay applies just the rows of its own batch to
    // the state that earlier ones left.
    std::vector<const void*> sourceMirror;
    std::vector<const void*> mixerMirror;
    // Applies recorded rows in order, as the engine side would, and checks each against the mirror
    // before using it. An ASSERT in here leaves the lambda, not the test; the comparison after the
    // replay still runs.
    auto replay = [&](const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            if (row.object == destination.get()) {
                ASSERT_EQ(row.command, EngineCommand::Type::message);
                if (row.id == line::destination_io_bus::message::sourcesCleared) {
                    sourceMirror.clear();
                    // A clear carries no arguments, so it has to be dealt with before the check
                    // for two arguments.
                    continue;
                }
                ASSERT_EQ(row.arguments.size(), 2u);
                const auto index = std::size_t(std::get<std::int32_t>(row.arguments[0]));
                const void* object = objectOfNode.at(std::get<const void*>(row.arguments[1]));
                if (row.id == line::destination_io_bus::message::sourceInserted) {
                    // An insert may name the position just behind the last entry, which appends. A
                    // removal has to name an existing entry, so its check below is strict.
                    ASSERT_LE(index, sourceMirror.size());
                    sourceMirror.insert(sourceMirror.begin() + std::ptrdiff_t(index), object);
                } else {
                    ASSERT_EQ(row.id, line::destination_io_bus::message::sourceRemoved);
                    ASSERT_LT(index, sourceMirror.size());
                    // The index and the source of a removal have to agree. With duplicates in the
                    // list the source alone would not tell which entry is meant.
                    ASSERT_EQ(sourceMirror[index], object);
                    sourceMirror.erase(sourceMirror.begin() + std::ptrdiff_t(index));
                }
            } else {
                ASSERT_EQ(row.object, send.get());
                ASSERT_EQ(row.id, line::send_audio_source::relation::mixersToMuteFrom);
                if (row.command == EngineCommand::Type::relationCleared) {
                    mixerMirror.clear();
                } else if (row.command == EngineCommand::Type::childInserted) {
                    ASSERT_LE(std::size_t(row.index), mixerMirror.size());
                    // The argument of a mixer row is the mixer object itself, so it goes into the
                    // mirror without a lookup.
                    mixerMirror.insert(mixerMirror.begin() + row.index,
                                       std::get<const void*>(row.arguments[0]));
                } else {
                    ASSERT_EQ(row.command, EngineCommand::Type::childRemoved);
                    ASSERT_LT(std::size_t(row.index), mixerMirror.size());
                    ASSERT_EQ(mixerMirror[std::size_t(row.index)], std::get<const void*>(row.arguments[0]));
                    mixerMirror.erase(mixerMirror.begin() + row.index);
                }
            }
        }
    };

    // Remembers the greatest length that either list had at the end of a batch, to show afterwards
    // that the comparisons were not all made on nearly empty lists.
    std::size_t longest = 0;
    // A fixed seed makes a failure repeatable. The generator's sequence is laid down by the C++
    // standard, but the distribution's is not, so another standard library may produce other
    // steps.
    std::mt19937 random(67);
    // Returns a value from 0 to n - 1, so n must be at least 1. Callers check for an empty list
    // first or pass the count plus one.
    auto below = [&](std::int32_t n) {
        return std::uniform_int_distribution<std::int32_t>(0, n - 1)(random);
    };
    for (int batch = 0; batch < 60; ++batch) {
        // The draw is made once, at the start of the loop: a result of 0 gives one step and 7
        // gives eight, so no batch is empty of attempts.
        for (int step = below(8); step >= 0; --step) {
            // Both counts are read again for every step, because the step before may have changed
            // the lists.
            const std::int32_t sourceCount = destination->sourcesCount();
            const std::int32_t mixerCount = send->trackMixersToMuteFromCount();
            // Of ten equally likely values, four insert, four remove and two clear, shared evenly
            // between the two lists. Removals do nothing on an empty list.
            switch (below(10)) {
            case 0:
                destination->clearSources();
                break;
            case 1:
                send->clearTrackMixersToMuteFrom();
                break;
            case 2:
            case 3:
                if (sourceCount > 0) {
                    const std::int32_t index = below(sourceCount);
                    // The source is fetched from the same index that is passed, so the pair
                    // matches and the removal is not refused.
                    destination->removeSource(destination->sourceAt(index), index);
                }
                break;
            case 4:
            case 5:
                if (mixerCount > 0) {
                    const std::int32_t index = below(mixerCount);
                    send->removeTrackMixersToMuteFrom(send->trackMixersToMuteFromAt(index), index);
                }
                break;
            case 6:
            case 7:
                // The same source can be drawn again while it is still in the list, so duplicates
                // occur. With three entries the position is 0 to 3, where 3 appends.
                destination->insertSource(sources[std::size_t(below(std::int32_t(sources.size())))].get(),
                                          below(sourceCount + 1));
                break;
            default:
                send->insertTrackMixersToMuteFrom(
                    mixers[std::size_t(below(std::int32_t(mixers.size())))].get(), below(mixerCount + 1));
                break;
            }
        }
        // All steps of a batch are committed together, so the replay also proves that their
        // commands were recorded in the order in which the steps ran.
        replay(bench.commit());
        std::vector<const void*> model;
        for (std::int32_t i = 0; i < destination->sourcesCount(); ++i)
            model.push_back(destination->sourceAt(i));
        ASSERT_EQ(sourceMirror, model) << "batch " << batch;
        model.clear();
        for (std::int32_t i = 0; i < send->trackMixersToMuteFromCount(); ++i)
            model.push_back(send->trackMixersToMuteFromAt(i));
        ASSERT_EQ(mixerMirror, model) << "batch " << batch;
        longest = std::max({longest, sourceMirror.size(), mixerMirror.size()});
    }
    EXPECT_GE(longest, 4u) << "the lists grew";
    // The lists may still hold some of these items at this point. A count of 1, the vector's own
    // pointer, shows that neither the inserts nor the removals changed the ownership.
    for (auto& source : sources)
        EXPECT_EQ(source->referenceCount(), 1);
    for (auto& mixer : mixers)
        EXPECT_EQ(mixer->referenceCount(), 1);
    EXPECT_EQ(destination->getParent(), nullptr);
}

// A graph whose object `external` travels as an external reference, resolved on reading to the
// same object: the reader checks it against the relationship's target class.
class ExternalWrite final : public olvest::core::WriteOptions
{
public:
    // Takes over the property filter of the options that write all properties, so the treatment of
    // the external object is the one thing that differs.
    explicit ExternalWrite(ModelObject* external)
        : WriteOptions(olvest::core::allPropertiesWriteOptions().getPropertyFilter()), external_(external)
    {
    }
    // Compares by identity: the one given object is written as a reference, and any other object
    // reached from the root is written in full.
    bool isObjectExternal(ModelObject* object, ModelObject*) const override { return object == external_; }
    base::core::String getExternalReference(ModelObject*, ModelObject*) const override
    {
        // The text can be anything, since ExternalRead does not look at it.
        return base::core::String("engine source");
    }

private:
    // A plain pointer without ownership; the caller keeps the object alive while the graph is
    // written.
    ModelObject* external_;
};

// The counterpart for reading: it answers an external reference with the object given at
// construction, whatever the relationship or the text. It suits graphs in which just one object is
// external.
class ExternalRead final : public olvest::core::ReadOptions
{
public:
    explicit ExternalRead(SmartPtr<ModelObject> resolved)
        : ReadOptions(olvest::core::allPropertiesReadOptions().getPropertyFilter()),
          resolved_(std::move(resolved))
    {
    }
    SmartPtr<ModelObject> resolveExternalReference(const olvest::core::RelationshipDefinition*,
                                                   const base::core::String&) const override
    {
        return resolved_;
    }

private:
    SmartPtr<ModelObject> resolved_;
};

// Writes the graph into memory and reads it back as a new graph that refers to the same external
// object. An exception from reading passes through to the caller, which the test below relies on.
SmartPtr<ModelObject> roundTripWithExternal(ModelObject* root, SmartPtr<ModelObject> external)
{
    SmartPtr<ExternalWrite> writeOptions(new ExternalWrite(external.get()));
    SmartPtr<ExternalRead> readOptions(new ExternalRead(external));
    std::vector<std::uint8_t> bytes;
    {
        // The scope destroys the output, and with it the stream it was given, before the bytes are
        // read.
        olvest::core::CompactBinaryObjectOutput output(
            SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
        olvest::core::writeObject(root, output, *writeOptions);
    }
    olvest::core::Model& model = engineModel();
    olvest::core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
        SmartPtr<olvest::core::Model>(&model), SmartPtr<const olvest::core::ReadOptions>(readOptions));
    // The class expected for the root is the core module's general object class, so the root may
    // be of any model class and the check that matters is the one made at the relationship.
    return olvest::core::readObject(input, model, model.getCoreModule()->getObjectClass(), *readOptions);
}

// A device note source's "engine_source" takes only an engine device note source; a device chain
// note source takes any note source.
TEST(RoutingModel, aDeviceNoteSourceRefusesAnEngineSourceOfAnotherClassOnReading)
{
    // The returned model is not needed here; the call sets it up before the first instances are
    // made.
    engineModel();
    auto track = kvl::core::TrackNoteSource::newInstance();
    auto engineDevice = kvl::core::EngineDeviceNoteSource::newInstance();
    auto roundTrip = [](SmartPtr<ModelObject> source, SmartPtr<ModelObject> engineSource) {
        auto reference = kvl::core::DeviceItemReference::newInstance();
        member<olvest::core::OneToOneRelationshipDefinition>(*source, "device_item_reference")
            .setTargetRaw(source.get(), reference.get());
        // The target is set through the definition as a plain object, so the test can pair a
        // source with an engine source of the wrong class and leave the refusal to the reader.
        member<olvest::core::OneToOneRelationshipDefinition>(*source, "engine_source")
            .setTargetRaw(source.get(), engineSource.get());
        return roundTripWithExternal(source.get(), engineSource);
    };

    // The same TrackNoteSource is refused here and accepted by the DeviceChainNoteSource below, so
    // the difference lies in the relationship's target class and not in the object or its
    // encoding.
    EXPECT_THROW(roundTrip(kvl::core::DeviceNoteSource::newInstance(), track),
                 olvest::core::UnexpectedObjectTypeException);
    auto read = roundTrip(kvl::core::DeviceNoteSource::newInstance(), engineDevice);
    ASSERT_NE(read, nullptr);
    // Comparing addresses shows that the reference was resolved to the given object and not to a
    // copy of it.
    EXPECT_EQ(static_cast<kvl::core::DeviceNoteSource&>(*read).getEngineSource(), engineDevice.get());
    read = roundTrip(kvl::core::DeviceChainNoteSource::newInstance(), track);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(static_cast<kvl::core::DeviceChainNoteSource&>(*read).getEngineSource(), track.get());
}

// A new sample reference is not being prepared and has no path and no error; its clone forgets the
// preparation and the error and keeps its name and path.
TEST(RoutingModel, sampleReferencesStartEmptyAndTheirClonesForgetTheError)
{
    engineModel();
    auto sample = kvl::core::SampleReference::newInstance();
    // These checks also give the clone test its meaning: they show the values that a forgotten
    // property has to return to.
    EXPECT_FALSE(sample->getIsBeingPreparedForPlayback());
    EXPECT_TRUE(sample->getLocalPlaybackPath().isEmpty());
    EXPECT_TRUE(sample->getPlaybackErrorMessage().isEmpty());
    EXPECT_TRUE(sample->getName().isEmpty());

    // All four properties are moved away from their starting values, so each one shows in the
    // clone whether it was copied or reset.
    sample->applyName(base::core::String("kick"));
    // The question mark and what follows it are part of the string and have to come through the
    // cloning unchanged.
    sample->applyLocalPlaybackPath(base::core::String("/samples/kick.wav?2"));
    sample->applyPlaybackErrorMessage(base::core::String("Cannot read the file"));
    sample->applyIsBeingPreparedForPlayback(true);
    auto copy = olvest::core::CloneInformation::cloneObject(sample.get());
    ASSERT_NE(copy, nullptr);
    // The cast relies on a clone having the same class as its original.
    const auto& clone = static_cast<const kvl::core::SampleReference&>(*copy);
    EXPECT_EQ(clone.getName().toUtf8(), "kick");
    EXPECT_EQ(clone.getLocalPlaybackPath().toUtf8(), "/samples/kick.wav?2");
    EXPECT_TRUE(clone.getPlaybackErrorMessage().isEmpty());
    EXPECT_FALSE(clone.getIsBeingPreparedForPlayback());
}

} // namespace
} // namespace model::test
