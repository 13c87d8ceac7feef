/*
 * Runs the plug-in contents node slice by slice against scripted plug-ins and checks its sound,
 * notes, transport records, sleeping, late or broken hosts, output chains and allocations. A
 * fixture builds a node around a heap-backed audio context, links it to a stereo source and a
 * counting parent, and calls the node's process function as a parent would. Each scripted plug-in
 * reads and writes that context, so a test can compare what the plug-in saw with what the node's
 * outports hold afterwards. Messages go in as owned arguments, and actions for the model show up
 * only when the test drains the queue. The last tests swap the script for test plug-ins loaded
 * from files and hosted in process.
 */
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceContentsLine.h"
#include "engine/mirror/plugins/PluginDeviceMessages.h"
#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginInstance.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Its own namespace: the folder's test sources share one translation unit.
namespace kvl::mirror::plugin_contents_node_test {
namespace {

using base::core::SmartPtr;
using pluginhost::PluginAudioContext;
namespace message = plugin_device_messages;
namespace contents_line = core::line::plugin_device_contents;

// At 48000 Hz, two seconds are 96000 frames, which is exactly 3000 slices of 32 frames. The sleep
// tests count on this dividing evenly.
constexpr std::int32_t frames = 32;
constexpr std::int32_t rate = 48000;

// A heap context whose plug-in is a function of the test's: it sees the context each call.
class ScriptedContext final : public PluginAudioContext
{
public:
    using Plugin = std::function<std::int32_t(ScriptedContext&, std::int32_t frames)>;

    // The block is laid out in the constructor body, not earlier: by then memory_ has had its null
    // initialiser, and virtual calls already reach this class's allocate().
    ScriptedContext(std::int32_t inputs, std::int32_t outputs, std::int32_t parameters, Plugin plugin)
        : PluginAudioContext(1024, inputs, outputs, parameters), plugin_(std::move(plugin))
    {
        layOutBuffers();
        // The zeroing covers the whole block, so it has to come before writeGuards(), whose bytes
        // it would otherwise wipe. Tests also rely on it: a time record the node never wrote reads
        // as position 0.
        std::memset(block(), 0, blockSize());
        writeGuards();
    }
    // The aligned form of delete must match the aligned new in allocate(), with the same 16 bytes.
    // A null pointer does no harm here.
    ~ScriptedContext() override { ::operator delete(memory_, std::align_val_t(16)); }

    // Remembers one block, the one the destructor frees, so it may be called once per context.
    std::uint8_t* allocate(std::uint64_t size) override
    {
        memory_ = ::operator new(size, std::align_val_t(16));
        return static_cast<std::uint8_t*>(memory_);
    }
    void startProcessing() override { ++started; }
    // The node asks here before it touches the block. With 0 the slice goes ahead; with hostLate
    // or noWorkerPipe the tests expect no byte of the block to change and process() not to be
    // called for that slice.
    std::int32_t claimBlock(bool) override { return claimAnswer; }
    // Stands in for the round trip to the host. A broken pipe is an exception, which costs the
    // node its instance, whereas a hostLate result from the plug-in function costs only the slice.
    std::int32_t process(std::int32_t frameCount, bool, bool) override
    {
        if (broken)
            throw base::core::IOException(base::core::String::fromUtf8("pipe broke"));
        return plugin_(*this, frameCount);
    }
    void stopProcessing() override { ++stopped; }

    // Channels lie one after the other, channelStride() floats apart, unlike the interleaved left
    // and right of the node's own buffers.
    float* input(std::int32_t c) const { return inputs() + c * channelStride(); }
    float* output(std::int32_t c) const { return outputs() + c * channelStride(); }
    // Copies the bytes out rather than casting the pointer, so the offset needs no alignment for T
    // and no object of type T has to exist in the byte record.
    template <typename T> T timeField(std::size_t offset) const
    {
        T value;
        std::memcpy(&value, timeInformation() + offset, sizeof value);
        return value;
    }

    int started = 0;
    int stopped = 0;
    bool broken = false;
    // hostLate: a host still at an earlier slice.
    std::int32_t claimAnswer = 0;

private:
    Plugin plugin_;
    void* memory_ = nullptr;
};

// Every output channel: the input channel of the same index (the last input for the rest).
std::int32_t passThrough(ScriptedContext& c, std::int32_t n)
{
    // With two inputs and two outputs each channel comes straight back; with one input and two
    // outputs both carry input 0. Without inputs the outputs are written as zeros, so nothing from
    // an earlier slice remains in them.
    for (std::int32_t o = 0; o < c.outputCount(); ++o) {
        for (std::int32_t i = 0; i < n; ++i)
            c.output(o)[i] = c.inputCount() ? c.input(std::min(o, c.inputCount() - 1))[i] : 0.0f;
    }
    return 0;
}

// Every output channel holds one value.
ScriptedContext::Plugin constant(float value)
{
    // The value is captured by copy because the returned function outlives this call: the context
    // keeps it for its whole life.
    return [value](ScriptedContext& c, std::int32_t n) {
        for (std::int32_t o = 0; o < c.outputCount(); ++o)
            std::fill_n(c.output(o), n, value);
        return 0;
    };
}

// The incoming MIDI goes out again.
std::int32_t midiEcho(ScriptedContext& c, std::int32_t)
{
    // Copies only the records in use, then the four-byte count that tells the node how many to
    // read. Audio outputs are left untouched, so they keep the zeros of the fresh block.
    std::memcpy(c.eventOutRecords(), c.eventInRecords(),
                std::size_t(c.eventInUsed()) * PluginAudioContext::eventRecordSize);
    std::memcpy(c.eventOutCount(), c.eventInCount(), 4);
    return 0;
}

// A stereo source (sidechain, device input) whose buffer the test writes.
class SourceNode final : public ComponentNode
{
public:
    SourceNode() : ComponentNode(nullptr) {}
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output : nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    // Left and right rising from the given values, one step per frame.
    void fill(float left, float right)
    {
        // Writes interleaved pairs, hence the stride of 2. After fill(0.25, -0.5), frame 4 holds
        // 0.254 and -0.496. The slope lets a test notice a shifted frame or swapped sides, which a
        // constant signal would hide.
        engine::AudioBuffer* b = output.buffer();
        b->stride = 2;
        for (std::int32_t i = 0; i < frames; ++i) {
            b->data()[2 * i] = left + 0.001f * float(i);
            b->data()[2 * i + 1] = right + 0.001f * float(i);
        }
    }
    engine::AudioOutport output{1024, 2};
};

// A parameter node that is busy until told otherwise.
class ParameterNode final : public ComponentNode, public PluginParameterNode
{
public:
    ParameterNode() : ComponentNode(nullptr) {}
    // An idle parameter answers with an empty function, which is how its parent knows there is
    // nothing to run. The flag is read only when this is called, so a test that changes it after
    // insertion must also call refreshProcessFunction().
    engine::ProcessFunction getProcessFunction() override
    {
        return busy ? engine::ProcessFunction::of<&ParameterNode::process>(this) : engine::ProcessFunction{};
    }
    void process(const engine::BlockContext&) { ++runs; }
    void joinContents(PluginDeviceContentsNode*, std::int32_t i) noexcept override { index = i; }
    bool isObserved() const noexcept override { return observed; }
    bool busy = false;
    bool observed = false;
    int runs = 0;
    // Stays -1 until joinContents() is called on insertion, so a test can tell a missing call from
    // index 0.
    std::int32_t index = -1;
};

// The parent that a suspending node tells.
class Parent final : public engine::Processable
{
public:
    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const engine::Outport*) override {}
    void applyAttribute(std::int32_t, engine::Arguments*) override {}
    // The node reports here when its process function comes or goes. The count is never reset, so
    // a test compares it with a reading taken just before the step it checks.
    void refreshProcessFunction(engine::Processable*) override { ++told; }
    int told = 0;
};

// Holds one node with its context, source and parent. Calling make() again replaces the context
// and the node, so a table of cases can run in one test, while the parent's count and the source's
// samples carry over.
struct ContentsFixture : ::testing::Test
{
    void make(std::int32_t inputs, std::int32_t outputs, ScriptedContext::Plugin plugin,
              PluginDeviceContentsNode::Settings settings = {}, bool sendsMidi = false)
    {
        // The fixture keeps its own reference to the context, so the counters and switches can
        // still be used after the node has dropped its instance.
        context =
            SmartPtr<ScriptedContext>::fromNew(new ScriptedContext(inputs, outputs, 4, std::move(plugin)));
        node = std::make_unique<PluginDeviceContentsNode>(nullptr, engine::ProcessingFormat{rate, 1024},
                                                          settings, actionQueue, actionTarget);
        // Parent and instance are set before the first slice, because syncInstance() belongs to
        // the time when the node is not yet reachable from the audio thread. Later instances
        // arrive by message, through newInstance().
        node->attach(&parent);
        node->syncInstance(nullptr, context, sendsMidi);
        node->connectInport(0, &input.output);
        slice = engine::BlockContext{};
        slice.frames = frames;
        slice.sampleRate = rate;
    }
    void run(std::int32_t slices = 1)
    {
        // Fetches the process function anew for each slice, since the node may take itself out of
        // the graph during one. The sample position moves on even when the node sleeps, as the
        // transport of a real engine would.
        for (std::int32_t i = 0; i < slices; ++i) {
            if (!node->processFunction().isNone())
                node->processFunction()(slice);
            slice.samplePosition += frames;
        }
    }
    const engine::AudioBuffer& out() const { return *engine::resolvedAudioBuffer(node->getOutport(0)); }
    // A constant buffer holds a single frame, left at 0 and right at 1, so the frame index must be
    // ignored there. Otherwise frame i lies at 2 * i and 2 * i + 1.
    float left(std::int32_t i) const { return out().data()[out().isConstant() ? 0 : 2 * i]; }
    float right(std::int32_t i) const { return out().data()[out().isConstant() ? 1 : 2 * i + 1]; }
    void post(std::int32_t id, engine::Arguments* arguments)
    {
        // Owns the arguments until the message has been applied. References the node gives up are
        // moved into them, so those are released here, on return, and not inside the node.
        std::unique_ptr<engine::Arguments> owned(arguments);
        node->applyAttribute(id, owned.get());
    }
    void newInstance(bool sendsMidi = false)
    {
        // Hands over the same context again, without a proxy. Its started and stopped counters
        // therefore continue: after a sleep and this message the next slice brings started to 2,
        // not 1. The arguments own the handover once it is appended.
        auto* handover = new message::InstanceHandover;
        handover->audioContext = context;
        handover->sendsMidi = sendsMidi;
        auto* arguments = new engine::Arguments;
        arguments->appendOwnedObject(handover);
        post(contents_line::message::instance, arguments);
    }
    // Slices for more than two seconds of silent output.
    static constexpr std::int32_t sleepSlices = 2 * rate / frames + 2;

    // Members are destroyed in reverse order, so the node goes before the parent and the source
    // whose addresses it was given.
    Parent parent;
    SourceNode input;
    // Where the nodes that make makes post their actions (none when null).
    EngineCommandQueue* actionQueue = nullptr;
    // Like the queue, it must be set before make(), which passes both to the node's constructor;
    // changing them later does not reach an existing node.
    ModelActionTarget* actionTarget = nullptr;
    SmartPtr<ScriptedContext> context;
    std::unique_ptr<PluginDeviceContentsNode> node;
    engine::BlockContext slice;
};

using PluginContentsSlice = ContentsFixture;

TEST_F(PluginContentsSlice, ChannelLayoutsMapTheDeviceAudio)
{
    struct Case
    {
        const char* name;
        std::int32_t inputs, outputs;
        float expectedLeft, expectedRight; // at frame 4 of an input of (0.25, -0.5) rising
    };
    // Frame 4 of the rising input: 0.254 on the left and -0.496 on the right, so the mono case
    // expects their average, -0.121.
    const float l = 0.25f + 0.004f, r = -0.5f + 0.004f;
    const Case cases[] = {
        {"no outputs pass the input", 2, 0, l, r},
        {"one input gets the average", 1, 2, (l + r) * 0.5f, (l + r) * 0.5f},
        {"one output feeds both sides", 2, 1, l, l},
        {"stereo in and out", 2, 2, l, r},
        {"no input hears nothing", 0, 2, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.inputs, c.outputs, passThrough);
        input.fill(0.25f, -0.5f);
        // One slice is enough, as the node shows no latency: what the plug-in wrote in this slice
        // is read from the outport right after it.
        run();
        EXPECT_FLOAT_EQ(left(4), c.expectedLeft);
        EXPECT_FLOAT_EQ(right(4), c.expectedRight);
    }
}

TEST_F(PluginContentsSlice, SidechainFeedsChannelsTwoAndThreeOnlyWithFourInputs)
{
    for (const std::int32_t inputs : {2, 4}) {
        SCOPED_TRACE(inputs);
        // Outputs 0 and 1 carry inputs 2 and 3 (the last input where there are only two).
        make(inputs, 2, [](ScriptedContext& c, std::int32_t n) {
            // Counting from the end makes one plug-in serve both cases. With four inputs it
            // returns channels 2 and 3, which is the sidechain; with two it returns channels 0 and
            // 1, which is the device's own audio.
            for (std::int32_t i = 0; i < n; ++i) {
                c.output(0)[i] = c.input(c.inputCount() - 2)[i];
                c.output(1)[i] = c.input(c.inputCount() - 1)[i];
            }
            return 0;
        });
        // Handed to the node by syncParts(), which owns it from then on, so the test must not
        // delete it.
        auto* side = new SourceNode;
        side->fill(0.125f, 0.375f);
        node->syncParts(side, nullptr, nullptr);
        input.fill(0.25f, -0.5f);
        run();
        EXPECT_FLOAT_EQ(left(0), inputs == 4 ? 0.125f : 0.25f);
        EXPECT_FLOAT_EQ(right(0), inputs == 4 ? 0.375f : -0.5f);
    }
}

TEST_F(PluginContentsSlice, OutputPeaksAreClampedSilencedOrKept)
{
    struct Case
    {
        const char* name;
        float value, expected;
        bool sound;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The two values around the threshold differ only in the third digit: 1.5259e-5 must count as
    // sound and 1.5e-5 must not. The limit of 4 itself passes unchanged, so clamping starts only
    // beyond it.
    const Case cases[] = {
        {"a peak of 4 is kept", 4.0f, 4.0f, true},
        {"beyond 4 is clamped", 6.0f, 4.0f, true},
        {"below -4 is clamped", -6.0f, -4.0f, true},
        {"the smallest sound is sound", 1.5259e-5f, 1.5259e-5f, true},
        {"below it is silence", 1.5e-5f, 0.0f, false},
        {"not a number is silence", nan, 0.0f, false},
        {"infinity is silence", inf, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(2, 2, constant(c.value));
        run(3);
        EXPECT_EQ(out().isConstant(), !c.sound);
        EXPECT_FLOAT_EQ(left(7), c.expected);
        EXPECT_FLOAT_EQ(right(7), c.expected);
        // The counter adds up whole silent slices, 3 × 32 = 96 frames here, and stands at 0 after
        // a slice with sound.
        EXPECT_EQ(node->silentFrames(), c.sound ? 0 : 3 * frames);
    }
}

TEST_F(PluginContentsSlice, TwoSecondsOfSilenceSuspendAndEachWakeRestarts)
{
    struct Case
    {
        const char* name;
        std::function<void(ContentsFixture&)> wake;
    };
    const Case cases[] = {
        {"a new instance", [](ContentsFixture& f) { f.newInstance(); }},
        {"audio at the input", [](ContentsFixture& f) { f.node->setInputActive(0, true); }},
        {"notes at the input", [](ContentsFixture& f) { f.node->setInputActive(1, true); }},
        {"auto-suspend off",
         [](ContentsFixture& f) {
             f.post(contents_line::message::suspendMode, engine::Arguments::withInt32(0));
         }},
        {"a parameter with work",
         [](ContentsFixture& f) {
             // The contents node owns the parameter once it is inserted. It goes in idle on
             // purpose, so that the work announced afterwards by the refresh, and not the
             // insertion alone, is what the case exercises.
             auto* parameter = new ParameterNode;
             f.node->childInserted(contents_line::relation::parameters, parameter, 0);
             parameter->busy = true;
             parameter->refreshProcessFunction(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode is set to on explicitly, so the sleep does not depend on what the plug-in says
        // about itself.
        make(2, 2, constant(0.0f), {.autoSuspend = PluginDeviceContentsNode::suspendOn});
        // 3002 - 3 = 2999 slices are 95968 silent frames, 32 short of two seconds, so the node
        // must still be awake. The next three bring the total to 96064, past the limit whether it
        // is inclusive or not.
        run(sleepSlices - 3);
        EXPECT_FALSE(node->isSuspended());
        run(3);
        EXPECT_TRUE(node->isSuspended());
        EXPECT_TRUE(node->processFunction().isNone());
        // Falling asleep also stops the plug-in, so each start is matched by a stop before the
        // wake.
        EXPECT_EQ(context->started, 1);
        EXPECT_EQ(context->stopped, 1);
        const int told = parent.told;
        c.wake(*this);
        EXPECT_FALSE(node->isSuspended());
        EXPECT_GT(parent.told, told);
        // Waking only puts the node back into the graph. The plug-in is started again by the
        // slice, so the second start is counted after this run and not before.
        run();
        EXPECT_EQ(context->started, 2);
    }
}

// The plug-in's own reset: a reset stops a started plug-in (a VST 2 effect is switched off) and
// its next slice starts it again (switched on); one not started yet is left alone.
TEST_F(PluginContentsSlice, AResetStopsThePluginAndItsNextSliceStartsItAgain)
{
    make(2, 2, constant(0.5f));
    node->resetState();
    EXPECT_EQ(context->stopped, 0);
    run();
    ASSERT_EQ(context->started, 1);
    node->resetState();
    EXPECT_EQ(context->stopped, 1);
    EXPECT_EQ(context->started, 1);
    run();
    EXPECT_EQ(context->started, 2);
    EXPECT_EQ(context->stopped, 1);
    EXPECT_FLOAT_EQ(left(0), 0.5f);
}

TEST_F(PluginContentsSlice, SomeModesNeverSleep)
{
    struct Case
    {
        const char* name;
        // Mode and MIDI output decide together: a plug-in that sends MIDI may be busy while its
        // audio is silent, so in the from-plug-in mode silence alone must not put it to sleep.
        // Mode on ignores this.
        std::int32_t mode;
        bool sendsMidi;
        bool sleeps;
    };
    const Case cases[] = {
        {"off", PluginDeviceContentsNode::suspendOff, false, false},
        {"from a plug-in that sends MIDI", PluginDeviceContentsNode::suspendFromPlugin, true, false},
        {"from a plug-in that sends none", PluginDeviceContentsNode::suspendFromPlugin, false, true},
        {"on, MIDI or not", PluginDeviceContentsNode::suspendOn, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(2, 2, constant(0.0f), {.autoSuspend = c.mode}, c.sendsMidi);
        run(sleepSlices);
        EXPECT_EQ(node->isSuspended(), c.sleeps);
    }
}

TEST_F(PluginContentsSlice, ABusyParameterKeepsThePluginAwake)
{
    make(2, 2, constant(0.0f), {.autoSuspend = PluginDeviceContentsNode::suspendOn});
    auto* parameter = new ParameterNode;
    // Set before the insertion, so the node finds a process function at once and no refresh is
    // needed.
    parameter->busy = true;
    node->childInserted(contents_line::relation::parameters, parameter, 0);
    run(sleepSlices);
    EXPECT_FALSE(node->isSuspended());
    // One run per slice for all 3002 slices. Had the node slept at the two-second mark, the count
    // would have stopped about there.
    EXPECT_EQ(parameter->runs, sleepSlices);
    EXPECT_EQ(parameter->index, 0);
}

TEST_F(PluginContentsSlice, WithoutAnInstanceOrAfterABrokenPipeTheNodeSleepsSilently)
{
    make(2, 2, constant(0.5f));
    run();
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    // The next process() call throws. The exception must end inside the node's slice, which turns
    // into silence, a dropped instance and a sleeping node.
    context->broken = true;
    run();
    EXPECT_TRUE(node->isSuspended());
    EXPECT_TRUE(node->disconnected());
    EXPECT_TRUE(out().isConstant());
    EXPECT_FLOAT_EQ(left(0), 0.0f);
    // The host's death message then finds the node already silent; a new instance plays again.
    context->broken = false;
    // The same context serves as the new instance, which must clear the disconnected state as well
    // as wake the node.
    newInstance();
    run();
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    auto* death = new message::HostDeath;
    auto* arguments = new engine::Arguments;
    arguments->appendOwnedObject(death);
    post(contents_line::message::hostDeath, arguments); // not the held proxy (none): ignored
    run();
    EXPECT_FALSE(node->disconnected());
}

// A host that has not answered within the slice (its block may hold anything): that slice is
// silent, the node stays awake with its instance, and the next answered slice plays again.
TEST_F(PluginContentsSlice, ALateHostSilencesOnlyItsSlice)
{
    std::int32_t answer = 0;
    // Writes 0.5 even when it answers hostLate, so a silent slice proves that the node discarded
    // the output and did not merely find zeros. The answer is captured by reference, so the test
    // can change it between slices.
    make(2, 2, [&answer](ScriptedContext& c, std::int32_t n) {
        constant(0.5f)(c, n);
        return answer;
    });
    run();
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    answer = PluginAudioContext::hostLate;
    run();
    EXPECT_TRUE(out().isConstant());
    EXPECT_FLOAT_EQ(left(0), 0.0f);
    EXPECT_FALSE(node->isSuspended());
    EXPECT_FALSE(node->disconnected());
    answer = 0;
    run();
    EXPECT_FLOAT_EQ(left(0), 0.5f);
}

// A host still at an earlier slice (its result owed) may be reading the block: the node writes
// nothing into it and its slices are silent, and the notes of those slices reach the plug-in at
// the start of the next slice it takes, so a note-off follows its note-on however late the host
// is. Held back past the room, note-offs displace note-ons: no key is left sounding.
TEST_F(PluginContentsSlice, NotesOfTheSlicesAHostIsLateForReachItOnceItIsFree)
{
    using Midi = std::vector<std::array<std::int32_t, 3>>; // frame, status, key
    std::vector<Midi> heard;
    // Adds one list per slice the plug-in really ran. Slices refused at claimBlock() leave no
    // entry, which lets the test tell a held note from one delivered to an empty slice.
    make(2, 2, [&heard](ScriptedContext& c, std::int32_t n) {
        Midi got;
        for (std::int32_t i = 0; i < c.eventInUsed(); ++i)
            got.push_back({c.eventIn(i).frame, c.eventIn(i).status, c.eventIn(i).data1});
        heard.push_back(got);
        return constant(0.5f)(c, n);
    });
    // Room for 512 events, so the source port can carry 128 in one slice and any loss must come
    // from the node's own holding.
    engine::EventOutport notes(engine::PortKind::note, 512);
    node->connectInport(1, &notes);
    // Each event: frame, kind, key; a controller message (kind 7) carries controller `key`.
    const auto play = [&](const std::vector<std::array<std::int32_t, 3>>& events) {
        // The buffer is cleared and refilled for each slice, as the node reads whatever the port
        // holds at that moment. Event times are in 1/256 frame, so frame 5 is written as 1280.
        // Kind 0 is a note-on and 1 a note-off; a controller message carries its MIDI bytes in the
        // value's bits.
        auto& buffer = notes.writable<engine::NoteEvent>();
        buffer.clear();
        for (const auto& [frame, kind, key] : events) {
            const float value = kind == 7 ? std::bit_cast<float>(0xB0u | std::uint32_t(key) << 8) : 1.0f;
            buffer.push({frame * 256, kind, key, value, 0, 0, 0, 0});
        }
        run();
    };
    const auto every = [](std::int32_t kind, std::int32_t count) {
        std::vector<std::array<std::int32_t, 3>> events;
        for (std::int32_t key = 0; key < count; ++key)
            events.push_back({1, kind, key});
        return events;
    };

    play({{2, 0, 60}});
    context->claimAnswer = PluginAudioContext::hostLate;
    // Taken after the first slice has run and before the late ones, so the comparison covers the
    // whole block, including the input audio, events and time record that a slice would normally
    // write.
    const std::vector<std::uint8_t> block(context->block(), context->block() + context->blockSize());
    play({{5, 1, 60}});
    play({{7, 0, 62}});
    EXPECT_TRUE(std::equal(block.begin(), block.end(), context->block())) << "a busy block was written";
    EXPECT_FLOAT_EQ(left(0), 0.0f);
    EXPECT_FALSE(node->isSuspended());
    context->claimAnswer = 0;
    play({{3, 1, 62}});
    // Four slices but two lists, as the two late ones never reached the plug-in. The held events
    // lose their frames, 5 and 7, and land on frame 0 in their old order, ahead of the new
    // note-off at frame 3.
    EXPECT_EQ(heard, (std::vector<Midi>{{{2, 0x90, 60}}, {{0, 0x80, 60}, {0, 0x90, 62}, {3, 0x80, 62}}}));
    EXPECT_FLOAT_EQ(left(0), 0.5f);

    // 128 notes sound; the host is late while twice 128 controller messages fill the room, then
    // the 128 note-offs come.
    play(every(0, 128));
    context->claimAnswer = PluginAudioContext::hostLate;
    // Over three late slices 128 + 128 + 128 = 384 events are held back. The note-offs come last,
    // when the room is already taken, so they get in only by pushing something else out.
    play(every(7, 128));
    play(every(7, 128));
    play(every(1, 128));
    context->claimAnswer = 0;
    play({});
    // Replays all that was heard in order, so the last message for a key decides. Controller
    // messages must be skipped, since their first data byte is a controller number from the same
    // range as the keys.
    std::array<bool, 128> sounding{};
    for (const Midi& slice : heard) {
        for (const auto& [frame, status, key] : slice) {
            if (status == 0x90 || status == 0x80)
                sounding[std::size_t(key)] = status == 0x90;
        }
    }
    EXPECT_EQ(std::count(sounding.begin(), sounding.end(), true), 0);
    ASSERT_FALSE(heard.empty());
    // The delivery is exactly full: making way for the note-offs may not cost more events than the
    // room requires.
    EXPECT_EQ(heard.back().size(), std::size_t(PluginAudioContext::eventCapacity));
}

TEST_F(PluginContentsSlice, MidiOutputReachesTheNoteOutport)
{
    make(2, 2, midiEcho);
    engine::EventOutport notes(engine::PortKind::note, 64);
    node->connectInport(1, &notes);
    notes.writable<engine::NoteEvent>().push({3 * 256, 0, 64, 1.0f, 0, 0, 0, 0});
    run();
    // The resolved buffer comes back untyped. The cast holds because outport 1 is a note port,
    // whose events are NoteEvent.
    const auto* buffer = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
        engine::resolvedEventBuffer(node->getOutport(1)));
    ASSERT_NE(buffer, nullptr);
    bool heard = false;
    for (const engine::NoteEvent& event : *buffer)
        heard = heard || (event.kind == 0 && event.key == 64);
    EXPECT_TRUE(heard);
}

TEST_F(PluginContentsSlice, TimeRecordsAreDelayedByTheAlignmentDelay)
{
    struct Case
    {
        std::int32_t delay;
        std::int64_t lag; // frames between the slice and the record the plug-in sees
    };
    // The tenth slice starts at 9 × 32 = 288 and ends before 320. A record is due when its
    // position plus the delay falls before that end: with a delay of 40 the record of 256 is due
    // at 296, while that of 288 is due only at 328, so the lag is 32 frames and not 40.
    for (const Case c : {Case{0, 0}, Case{32, 32}, Case{64, 64}, Case{40, 32}}) {
        SCOPED_TRACE(c.delay);
        make(2, 2, constant(0.0f), {.autoSuspend = 0, .alignmentDelay = c.delay});
        slice.tempo = 120;
        slice.isPlaying = true;
        run(10);
        // The offsets follow the layout of the time record: the sample rate at 0, the delay at 64,
        // the sample position at 72, and flags at 80 whose lowest bit is set while playing.
        EXPECT_EQ(context->timeField<std::int64_t>(72), 9 * frames - c.lag);
        EXPECT_EQ(context->timeField<std::int32_t>(64), c.delay);
        EXPECT_EQ(context->timeField<std::uint32_t>(80) & 1u, 1u);
        EXPECT_EQ(context->timeField<double>(0), double(rate));
    }
}

TEST_F(PluginContentsSlice, AFullTimeRingLetsItsOldestRecordsGo)
{
    // A delay of 1048576 frames is far beyond the 600 × 32 = 19200 that run, so no record falls
    // due and the ring of 512 must give up at least 88 of them. In 1/256 frame the delay is still
    // only 2 to the power of 28, which fits 32 bits.
    make(2, 2, constant(0.0f), {.autoSuspend = 0, .alignmentDelay = 1 << 20});
    run(600);
    EXPECT_EQ(context->timeField<std::int64_t>(72), 0); // nothing due yet
    post(contents_line::message::alignmentDelay, engine::Arguments::withInt32(0));
    run();
    // With the delay gone the newest record, at 19200, must win over the older ones that fall due
    // in the same slice.
    EXPECT_EQ(context->timeField<std::int64_t>(72), 600 * frames);
}

TEST_F(PluginContentsSlice, SlicesAllocateNothing)
{
    make(2, 2, midiEcho, {.autoSuspend = 0});
    engine::EventOutport notes(engine::PortKind::note, 64);
    node->connectInport(1, &notes);
    auto* parameter = new ParameterNode;
    parameter->busy = true;
    node->childInserted(contents_line::relation::parameters, parameter, 0);
    input.fill(0.25f, -0.5f);
    // Starts after the set-up, which does allocate. Inside the loop the test itself only reuses
    // the port's buffer, so whatever the trap counts comes from the slice.
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        auto& events = notes.writable<engine::NoteEvent>();
        events.clear();
        // The event frame sweeps the slice from 0 to 31 while note-ons and note-offs alternate, so
        // both kinds of note handling run under the trap.
        events.push({(i % frames) * 256, i % 2, 60 + i % 12, 0.5f, 0, 0, 0, 0});
        run();
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

// Slices on a thread without a worker pipe to the host are silent and write nothing into the
// block; the device stays active, its notes reach the plug-in with the next slice it takes, and the
// model hears of it once, by an action posted without allocating.
TEST_F(PluginContentsSlice, SlicesOnAThreadWithoutAPipeAreSilentAndReportedOnce)
{
    struct Reports final : ModelActionTarget
    {
        void handleEngineAction(std::int32_t code, engine::Arguments*) override { codes.push_back(code); }
        bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
        std::vector<std::int32_t> codes;
    } reports;
    EngineCommandQueue queue;
    std::vector<std::int32_t> heardKeys;
    make(2, 2, [&heardKeys](ScriptedContext& c, std::int32_t n) {
        for (std::int32_t i = 0; i < c.eventInUsed(); ++i)
            heardKeys.push_back(c.eventIn(i).data1);
        return constant(0.5f)(c, n);
    });
    // Replaces the node from make() by one that knows the queue and the target. It takes over the
    // same context, which has not run a slice yet. Its audio input stays unconnected, as the
    // plug-in here ignores its input.
    node = std::make_unique<PluginDeviceContentsNode>(nullptr, engine::ProcessingFormat{rate, 1024},
                                                      PluginDeviceContentsNode::Settings{}, &queue, &reports);
    node->attach(&parent);
    node->syncInstance(nullptr, context, false);
    engine::EventOutport notes(engine::PortKind::note, 64);
    node->connectInport(1, &notes);

    context->claimAnswer = PluginAudioContext::noWorkerPipe;
    const std::vector<std::uint8_t> block(context->block(), context->block() + context->blockSize());
    {
        // The scope ends before the queue is drained, because running the actions appends to a
        // vector and may allocate. Pushing to heardKeys is no concern, as the plug-in does not run
        // in these slices.
        engine::testsupport::AllocationTrap trap;
        for (std::int32_t i = 0; i < 3; ++i) {
            auto& events = notes.writable<engine::NoteEvent>();
            events.clear();
            events.push({256, 0, 60 + i, 1.0f, 0, 0, 0, 0});
            run();
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_TRUE(std::equal(block.begin(), block.end(), context->block())) << "the block was written";
    EXPECT_FLOAT_EQ(left(0), 0.0f);
    EXPECT_FALSE(node->isSuspended());
    EXPECT_FALSE(node->disconnected());
    queue.runModelActions();
    EXPECT_EQ(reports.codes, std::vector<std::int32_t>{contents_line::action::noWorkerPipe});

    context->claimAnswer = 0;
    notes.writable<engine::NoteEvent>().clear();
    run();
    // The three notes came in three separate refused slices and arrive together in the first one
    // accepted, oldest first.
    EXPECT_EQ(heardKeys, (std::vector<std::int32_t>{60, 61, 62}));
    EXPECT_FLOAT_EQ(left(0), 0.5f);
    // A second refusal after a good slice: the report is limited per node, so success in between
    // must not arm it again.
    context->claimAnswer = PluginAudioContext::noWorkerPipe;
    run();
    queue.runModelActions();
    EXPECT_EQ(reports.codes.size(), 1u) << "reported once";
}

// Output channel c holds 0.1 × (c + 1) throughout.
std::int32_t channelNumbers(ScriptedContext& c, std::int32_t n)
{
    for (std::int32_t o = 0; o < c.outputCount(); ++o)
        std::fill_n(c.output(o), n, 0.1f * float(o + 1));
    return 0;
}

// A contents node of a plug-in with six output channels behind output chains that pass their
// input on (no device chain in them).
struct OutputChainsFixture : ContentsFixture
{
    using Chain = PluginOutputNestedDeviceChainNode;

    void makeWithChains(const std::vector<std::vector<std::int32_t>>& indexLists,
                        ScriptedContext::Plugin plugin = channelNumbers)
    {
        // Replacing the node also deletes the container the old one owned, so the chains pointer
        // is stale from here until the next line.
        make(2, 6, std::move(plugin), {.autoSuspend = PluginDeviceContentsNode::suspendOn});
        chains = new PluginMultioutDeviceChainContainerNode(nullptr, format);
        // The chains go in before the node is given the container, each at the end of the list, so
        // chain(i) is built from indexLists[i].
        for (const std::vector<std::int32_t>& indices : indexLists)
            chains->childInserted(
                0, new Chain(nullptr, true, format, Chain::outputsOf(indices.data(), indices.size())),
                std::int64_t(chains->chainCount()));
        node->syncOutputChains(chains);
        node->prepare();
    }
    // The cast holds because this fixture inserts nothing but this chain type.
    Chain& chain(std::size_t i) const { return *static_cast<Chain*>(chains->chainAt(i)); }

    static constexpr engine::ProcessingFormat format{rate, 1024};
    PluginMultioutDeviceChainContainerNode* chains = nullptr; // the contents node's
};

using PluginOutputChains = OutputChainsFixture;

TEST_F(PluginOutputChains, ChainsTakeTheirChannelsAndSumIntoTheDeviceOutput)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<std::int32_t>> chains;
        float left, right; // 0 for silence
    };
    // Channel c carries 0.1 × (c + 1), so each expected value names its channel. Chains {2, 5} and
    // {3} give 0.3 + 0.4 = 0.7 on the left and 0.6 + 0.4 = 1.0 on the right. With six channels the
    // last index is 5, and one bad index silences the pair, even if the other exists.
    const Case cases[] = {
        {"one index feeds both sides", {{3}}, 0.4f, 0.4f},
        {"two indices", {{0, 1}}, 0.1f, 0.2f},
        {"over two indices take the first two", {{4, 5, 0}}, 0.5f, 0.6f},
        {"chains are summed", {{2, 5}, {3}}, 0.7f, 1.0f},
        {"out of range stays silent", {{6}}, 0.0f, 0.0f},
        {"one side out of range stays silent", {{1, 9}}, 0.0f, 0.0f},
        {"an unfed chain stays silent", {{}}, 0.0f, 0.0f},
        {"only the fed chain sounds", {{6}, {}, {2}}, 0.3f, 0.3f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeWithChains(c.chains);
        run(3);
        const bool sound = c.left != 0.0f;
        EXPECT_EQ(out().isConstant(), !sound);
        EXPECT_FLOAT_EQ(left(5), c.left);
        EXPECT_FLOAT_EQ(right(5), c.right);
        EXPECT_EQ(chains->allSilent(), !sound);
        // With output chains the silence counter follows what the chains take: the plug-in fills
        // all six channels in each case, yet 96 silent frames are counted when no chain picks one
        // up.
        EXPECT_EQ(node->silentFrames(), sound ? 0 : 3 * frames);
    }
}

TEST_F(PluginOutputChains, ChainInputsAreClampedOrSilencedAsTheMainOutput)
{
    struct Case
    {
        const char* name;
        float value, expected;
    };
    const Case cases[] = {
        {"beyond 4 is clamped", 6.0f, 4.0f},
        {"below the smallest sound is silence", 1.5e-5f, 0.0f},
        {"not a number is silence", std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All six channels hold the value, but only channel 3 is read, so the check concerns the
        // chain's own input and not the plug-in's first pair.
        makeWithChains({{3}}, constant(c.value));
        run();
        EXPECT_FLOAT_EQ(left(5), c.expected);
        EXPECT_EQ(chains->allSilent(), c.expected == 0.0f);
    }
}

// The model's side of a node: the codes of the actions it ran, in order.
struct ActionLog final : ModelActionTarget
{
    void handleEngineAction(std::int32_t code, engine::Arguments*) override { codes.push_back(code); }
    bool liesWithin(const ModelActionTarget* component) const override { return component == this; }
    std::vector<std::int32_t> codes;
};

// A plug-in whose output holds a NaN or an infinity, on the device's output and on an output
// chain's pair: the slices are silent, and the model hears of it once per instance, without an
// allocation on the slice thread.
TEST_F(PluginOutputChains, NonFiniteOutputIsSilencedAndReportedOncePerInstance)
{
    ActionLog log;
    EngineCommandQueue queue;
    // Set before the loop, since make() hands both to the constructor of each node it builds.
    actionQueue = &queue;
    actionTarget = &log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool throughChain : {false, true}) {
        SCOPED_TRACE(throughChain ? "an output chain's pair" : "the device's output");
        // Each pass builds a new node, which has reported nothing yet, so the log has to start
        // empty as well.
        log.codes.clear();
        if (throughChain)
            makeWithChains({{3}}, constant(-inf));
        else
            make(2, 2, constant(nan));
        {
            // Covers the first bad slice, the one that posts the action, so posting is proved free
            // of allocations too. Draining the queue stays outside, as the log's vector may grow.
            engine::testsupport::AllocationTrap trap;
            run(3);
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_TRUE(out().isConstant());
        EXPECT_FLOAT_EQ(left(0), 0.0f);
        queue.runModelActions();
        EXPECT_EQ(log.codes, std::vector<std::int32_t>{contents_line::action::notFiniteOutput});
        run(2);
        queue.runModelActions();
        EXPECT_EQ(log.codes.size(), 1u) << "reported once";
        // The context is the same, but the message counts as a new instance and clears the
        // once-only flag.
        newInstance();
        run();
        queue.runModelActions();
        EXPECT_EQ(log.codes.size(), 2u) << "a new instance is reported on its own";
    }
}

TEST_F(PluginOutputChains, NewIndicesMoveTheChainAndSilentChainsLetThePluginSleep)
{
    // One chain with an empty index list: it exists, so it takes the place of the plug-in's main
    // output, but nothing feeds it.
    makeWithChains({{}});
    auto indices = [&](std::int32_t left, std::int32_t right) {
        // Both indices must travel in one message, left first.
        std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withInt32(left));
        arguments->appendInt32(right);
        chain(0).applyAttribute(core::line::plugin_output_nested_device_chain::message::outputIndices,
                                arguments.get());
    };
    run();
    EXPECT_TRUE(out().isConstant());
    indices(2, 4);
    run();
    EXPECT_FLOAT_EQ(left(5), 0.3f);
    EXPECT_FLOAT_EQ(right(5), 0.5f);
    // A message without both indices changes nothing.
    const std::unique_ptr<engine::Arguments> half(engine::Arguments::withInt32(0));
    chain(0).applyAttribute(core::line::plugin_output_nested_device_chain::message::outputIndices,
                            half.get());
    run();
    EXPECT_FLOAT_EQ(left(5), 0.3f);
    // An index of -1 takes no channel. The plug-in goes on filling all of its outputs, so the
    // sleep that follows shows that the silence is measured at the chains. The slice before had
    // sound, so the full two seconds count from here.
    indices(-1, -1);
    run(sleepSlices);
    EXPECT_TRUE(out().isConstant());
    EXPECT_TRUE(node->isSuspended());
}

TEST_F(PluginOutputChains, SlicesAllocateNothing)
{
    makeWithChains({{3}, {0, 1}, {7}});
    // Posted before the trap is set, because the message's arguments are allocated on the heap.
    post(contents_line::message::suspendMode,
         engine::Arguments::withInt32(PluginDeviceContentsNode::suspendOff));
    engine::testsupport::AllocationTrap trap;
    run(1000);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // Chains {3} and {0, 1} add up, 0.4 + 0.1 on the left and 0.4 + 0.2 on the right, while index
    // 7 is out of range and adds nothing.
    EXPECT_FLOAT_EQ(left(5), 0.4f + 0.1f);
    EXPECT_FLOAT_EQ(right(5), 0.4f + 0.2f);
}

// A test plug-in hosted in process on this thread, run by a contents node.
struct HostedPluginNode
{
    explicit HostedPluginNode(const char* file)
    {
        // TENVOL_TESTPLUGIN_DIR must be a string literal, as it is joined to the slash by literal
        // concatenation.
        instance = host->createVst2Instance(1, (std::string(TENVOL_TESTPLUGIN_DIR "/") + file).c_str(), 0);
        // The context is built on the instance and then given back to it, and the instance is
        // resumed before the node receives the context, so the plug-in is ready when the first
        // slice starts it.
        context = SmartPtr<pluginhost::LocalPluginAudioContext>::fromNew(
            new pluginhost::LocalPluginAudioContext(*instance));
        instance->setAudioContext(context);
        instance->resume();
        node->attach(&parent);
        node->syncInstance(nullptr, context, instance->hasNoteOutput());
        node->connectInport(0, &input.output);
        node->connectInport(1, &notes);
        slice.frames = frames;
        slice.sampleRate = 44100;
    }
    ~HostedPluginNode()
    {
        // The order matters: the node first stops the plug-in while the instance is still open,
        // then lets go of the context, and only then is the instance closed and its own hold on
        // the context released.
        node->deactivate();
        node.reset();
        instance->close();
        instance->releaseAudioContext();
    }
    void run()
    {
        if (!node->processFunction().isNone())
            node->processFunction()(slice);
        // Clears the notes after the slice, so a note pushed by a test is played once and not
        // repeated in the next slice.
        notes.writable<engine::NoteEvent>().clear();
    }
    const engine::AudioBuffer& out() const { return *engine::resolvedAudioBuffer(node->getOutport(0)); }

    // Declared first and so destroyed last, after the instance it created.
    SmartPtr<pluginhost::PluginHost> host =
        SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, frames));
    SmartPtr<pluginhost::PluginInstance> instance;
    SmartPtr<pluginhost::LocalPluginAudioContext> context;
    Parent parent;
    SourceNode input;
    engine::EventOutport notes{engine::PortKind::note, 64};
    std::unique_ptr<PluginDeviceContentsNode> node = std::make_unique<PluginDeviceContentsNode>(
        nullptr, engine::ProcessingFormat{44100, 1024}, PluginDeviceContentsNode::Settings{.autoSuspend = 0},
        nullptr);
    engine::BlockContext slice;
};

// The gain test plug-in at its default gain of 1 gives the device's input back; the MIDI echo
// test plug-in's output reaches the note outport at the note's key.
TEST(PluginContentsHosted, GainPassesTheInputAndEchoSendsTheNotesBack)
{
    {
        // Lives in its own scope, so the first plug-in is fully closed before the second one is
        // loaded. Frame 5 of the input is 0.25 + 0.005 and -0.5 + 0.005.
        HostedPluginNode gain("tvt-gain.so");
        gain.input.fill(0.25f, -0.5f);
        gain.run();
        EXPECT_FLOAT_EQ(gain.out().data()[2 * 5], 0.255f);
        EXPECT_FLOAT_EQ(gain.out().data()[2 * 5 + 1], -0.495f);
    }
    HostedPluginNode echo("tvt-echo.so");
    echo.notes.writable<engine::NoteEvent>().push({3 * 256, 0, 67, 1.0f, 0, 0, 0, 0});
    echo.run();
    const auto* buffer = static_cast<const engine::EventBuffer<engine::NoteEvent>*>(
        engine::resolvedEventBuffer(echo.node->getOutport(1)));
    ASSERT_NE(buffer, nullptr);
    bool heard = false;
    for (const engine::NoteEvent& event : *buffer)
        heard = heard || (event.kind == 0 && event.key == 67);
    EXPECT_TRUE(heard);
}

TEST(PluginContentsHosted, SlicesWithTheGainPluginAllocateNothing)
{
    HostedPluginNode gain("tvt-gain.so");
    gain.input.fill(0.25f, -0.5f);
    // The first slice also starts the plug-in, so it runs before the trap is set and only the
    // steady state is measured.
    gain.run();
    engine::testsupport::AllocationTrap trap;
    for (std::int32_t i = 0; i < 1000; ++i) {
        gain.notes.writable<engine::NoteEvent>().push(
            {(i % frames) * 256, i % 2, 60 + i % 8, 0.5f, 0, 0, 0, 0});
        gain.run();
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace kvl::mirror::plugin_contents_node_test
