/*
 * Runs real test plug-in libraries through Vst2PluginInstance and checks both ends of the
 * exchange. A test makes an instance, may change its Probe settings before open, writes input,
 * events and parameter changes into the audio context, and calls process. It then compares what
 * the plug-in recorded in its Probe with what the host side returned, stored in the context or
 * reported to the recording handler. Calls from the plug-in to the host are played by calling
 * hostCallback directly. The instances of a test share one host, whose answer to the thread
 * question is a plain flag, so everything runs on one thread.
 */
#include "pluginhost/lib/Vst2PluginInstance.h"

#include "TestPlugin.h"
#include "base/core/Exception.h"
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2Plugin.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

// Heap allocations on a thread while it counts them (-1: not counting). The replaced global
// operator new serves the whole test program; it goes through malloc, so the sanitizers still see
// every block.
namespace {
// Being thread_local, the count ignores allocations made by other threads. A test starts it with 0
// and must put -1 back when it is done.
thread_local long countedAllocations = -1;
} // namespace

// The default array form of operator new forwards here, so arrays are counted as well.
void* operator new(std::size_t size)
{
    if (countedAllocations >= 0)
        ++countedAllocations;
    // malloc(0) may return null, which would be taken for exhausted memory here, so an empty
    // request asks for one byte.
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

// The sized form has to be replaced together with the plain one, because the blocks come from
// malloc and must go back through free whichever form the compiler picks.
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace pluginhost {
namespace {

using namespace vst2;
using base::core::SmartPtr;
using pluginhost::testing::RecordingHandler;
using tenvol::testplugins::Probe;
using tenvol::testplugins::probeOf;

// Tests join library names to this with a slash, and the host's lookup test depends on the exact
// spelling that results.
const std::string dir = TENVOL_TESTPLUGIN_DIR;
constexpr std::int32_t sampleRate = 48000;
// Kept small so that tests can count tails, event times and clamping by hand; the last frame of a
// block is 31.
constexpr std::int32_t blockSize = 32;

// A host on the test thread with one library, and instances made from it step by step so that a
// test may shape the plug-in (its probe's settings) before it is opened.
class Vst2Instance : public ::testing::Test
{
protected:
    // A host whose thread test says what the test wants: no second thread is needed to play the
    // audio thread.
    class TestHost : public PluginHost
    {
    public:
        // The qualified names pick the constants above, whatever names PluginHost itself declares.
        TestHost() : PluginHost(pluginhost::sampleRate, pluginhost::blockSize) {}
        bool isHostThread() const noexcept override { return onHostThread; }
        // Clear this before process to play the audio thread, and set it again to be the host
        // thread. It needs no synchronisation, since the tests both write and cause it to be read
        // on one thread.
        bool onHostThread = true;
    };

    // testHost and host point at the same object, and host is the one that owns it. testHost must
    // stay declared before host, because members are initialised in declaration order and host is
    // built from it.
    Vst2Instance() : testHost(new TestHost), host(SmartPtr<PluginHost>::fromNew(testHost))
    {
        handler = SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host));
    }

    // Loads the library anew on each call and returns an instance that is not yet opened. The
    // result is null when the library yields no instance, as with an unknown shell member or a bad
    // effect record, so tests of those cases check it before use.
    SmartPtr<Vst2PluginInstance> make(const char* library, std::int32_t shellId = 0)
    {
        // The Plugin is kept in the fixture so that the library stays referenced while the test
        // uses the instance. The reference into the vector holds only until the next emplace_back,
        // which this function doesn't reach.
        SmartPtr<Plugin>& plugin =
            libraries.emplace_back(Vst2Plugin::create((dir + "/" + library).c_str(), *host));
        plugin->load();
        SmartPtr<PluginInstance> instance = plugin->createInstance(++lastId, shellId);
        return SmartPtr<Vst2PluginInstance>(static_cast<Vst2PluginInstance*>(instance.get()));
    }

    // Opened, bound to a context, handed its handler and resumed, as a creating request does.
    SmartPtr<Vst2PluginInstance> ready(const char* library, void (*shape)(Probe&) = nullptr)
    {
        // The order matters: settings are shaped before open so that the plug-in's first calls
        // already see them, and the handler is attached only after open and once a context exists.
        // The instance comes back resumed but not processing, so a following startProcessing
        // normally sends effStartProcess alone.
        SmartPtr<Vst2PluginInstance> instance = make(library);
        if (shape)
            shape(probe(*instance));
        instance->open();
        // Held until after resume, so that setup doesn't disturb the notification counts that
        // tests compare with exact numbers.
        instance->setNotificationsSuppressed(true);
        handler->createAudioContext(*instance);
        instance->setHandler(handler.get());
        instance->resume();
        instance->setNotificationsSuppressed(false);
        return instance;
    }

    static Probe& probe(Vst2PluginInstance& instance) { return probeOf(instance.effect()); }

    // Enters the host by the same static function a plug-in calls, with the instance's effect
    // pointer as the only hint of who is calling.
    static VstIntPtr call(Vst2PluginInstance& instance, VstInt32 opcode, VstInt32 index = 0,
                          VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return Vst2PluginInstance::hostCallback(instance.effect(), opcode, index, value, ptr, opt);
    }

    // Lists the opcodes recorded from index first onwards. Passing an earlier callCount isolates
    // what one operation sent.
    static std::vector<VstInt32> opcodesFrom(const Probe& p, int first)
    {
        std::vector<VstInt32> opcodes;
        for (int i = first; i < p.callCount; ++i)
            if (p.calls[i].opcode != effGetTailSize)
                opcodes.push_back(p.calls[i].opcode);
        return opcodes;
    }

    // The handler is shared by the instances that ready() makes, so this counts the whole test so
    // far and not one instance.
    int notifications(int type) const
    {
        int n = 0;
        for (const std::string& event : handler->record.events)
            n += event == "notification:" + std::to_string(type);
        return n;
    }

    // Appends an input record; allocates nothing, so the allocation test may use it.
    static void addEvent(PluginAudioContext& context, std::uint16_t kind, std::uint16_t time,
                         const std::uint8_t* data, std::size_t size)
    {
        std::int32_t count;
        // Counts and fields are copied with memcpy because records are 73 bytes apart, so most of
        // them are not aligned for wider types.
        std::memcpy(&count, context.eventInCount(), 4);
        // A record holds the kind at byte 4, the time at 6, the length at 8 and up to 64 data
        // bytes from 9, which makes 73. With two records present the next one starts at byte 146.
        // Nothing here checks the capacity, so the caller must leave room.
        std::uint8_t* record = context.eventInRecords() + 73 * count;
        std::memset(record, 0, 73);
        std::memcpy(record + 4, &kind, 2);
        std::memcpy(record + 6, &time, 2);
        // The length byte keeps the size the caller claims even when fewer bytes are copied. A
        // size of 200 is stored as 200 beside 64 data bytes, which lets a test present an overlong
        // claim.
        record[8] = static_cast<std::uint8_t>(size);
        std::memcpy(record + 9, data, std::min<std::size_t>(size, 64));
        ++count;
        std::memcpy(context.eventInCount(), &count, 4);
    }
    static void addEvent(PluginAudioContext& context, std::uint16_t kind, std::uint16_t time,
                         std::initializer_list<std::uint8_t> data)
    {
        addEvent(context, kind, time, data.begin(), data.size());
    }
    static void addEvent(PluginAudioContext& context, std::uint16_t kind, std::uint16_t time,
                         const std::vector<std::uint8_t>& data)
    {
        addEvent(context, kind, time, data.data(), data.size());
    }

    TestHost* testHost;
    SmartPtr<PluginHost> host;
    SmartPtr<RecordingHandler> handler;
    // Declared after host and handler, so the libraries are released before them; the instances
    // are locals of the test body and go earlier still.
    std::vector<SmartPtr<Plugin>> libraries;
    std::int32_t lastId = 0;
};

TEST_F(Vst2Instance, HostCallbackAnswers)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-callback.so");
    const Probe& p = probe(*instance);
    // What the plug-in heard at effOpen, before it had an audio context.
    EXPECT_EQ(p.answers[audioMasterVersion], 2400);
    EXPECT_EQ(p.answers[audioMasterGetVendorString], 1);
    EXPECT_STREQ(p.vendor, "Tenvol");
    EXPECT_STREQ(p.product, "Tenvol Studio");
    EXPECT_EQ(p.answers[audioMasterGetVendorVersion], 1316);
    EXPECT_EQ(p.answers[audioMasterGetSampleRate], sampleRate);
    EXPECT_EQ(p.answers[audioMasterGetBlockSize], blockSize);
    EXPECT_EQ(p.answers[audioMasterGetLanguage], kVstLangEnglish);
    EXPECT_EQ(p.answers[audioMasterGetCurrentProcessLevel], kVstProcessLevelUser);
    EXPECT_EQ(p.answers[audioMasterGetTime], 0);
    for (VstInt32 unanswered : {audioMasterIdle, audioMasterGetAutomationState, audioMasterGetDirectory,
                                audioMasterCurrentId, audioMasterNeedIdle})
        EXPECT_EQ(p.answers[unanswered], 0) << unanswered;

    struct CanDo
    {
        const char* text;
        VstIntPtr answer;
    };
    // The text must match exactly, including case: a capital S or a trailing blank turns the
    // answer from 1 to 0.
    const CanDo canDos[] = {{"sendVstEvents", 1},        {"supportShell", 1},  {"shellCategory", 1},
                            {"receiveVstSysexEvent", 1}, {"SendVstEvents", 0}, {"sendvstmidievent", 0},
                            {"sendVstEvents ", 0},       {"offline", 0}};
    for (const CanDo& c : canDos)
        EXPECT_EQ(call(*instance, audioMasterCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
    EXPECT_EQ(call(*instance, audioMasterSizeWindow, 640, 480), 1);
    EXPECT_EQ(call(*instance, audioMasterIOChanged), 1);

    // The plug-in asked for idle calls at effOpen; a plug-in that never asks gets none.
    instance->idle();
    EXPECT_EQ(probe(*instance).count(effIdle), 1);
    SmartPtr<Vst2PluginInstance> quiet = ready("tvt-gain.so");
    quiet->idle();
    EXPECT_EQ(probe(*quiet).count(effIdle), 0);
    // The request alone sends nothing. It takes effect at the next idle, which is why the count
    // goes from 0 to 1 only after the call below.
    call(*quiet, audioMasterNeedIdle);
    quiet->idle();
    EXPECT_EQ(probe(*quiet).count(effIdle), 1);

    // From the start of close every callback is answered with 0 (the test plug-in's record
    // outlives effClose).
    AEffect* effect = instance->effect();
    instance->close();
    EXPECT_FALSE(instance->isLoaded());
    // These three questions had non-zero answers while the instance was open (2400, 1316 and
    // 48000), so a 0 now can only come from the closing.
    for (VstInt32 opcode : {audioMasterVersion, audioMasterGetVendorVersion, audioMasterGetSampleRate})
        EXPECT_EQ(Vst2PluginInstance::hostCallback(effect, opcode, 0, 0, nullptr, 0.0f), 0) << opcode;
}

TEST_F(Vst2Instance, ProcessLevelFollowsTheThreadAndTheRealtimeFlag)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-gain.so");
    instance->startProcessing();
    // Away from the host thread the realtime argument of process decides the level the plug-in
    // reads during the block.
    for (const auto& [realtime, level] :
         {std::pair{true, kVstProcessLevelRealtime}, std::pair{false, kVstProcessLevelOffline}}) {
        testHost->onHostThread = false;
        instance->process(blockSize, true, realtime);
        EXPECT_EQ(probe(*instance).processLevelInProcess, level);
    }
    // On the host thread the answer is the user level even though process is told that it runs in
    // real time.
    testHost->onHostThread = true;
    instance->process(blockSize, true, true);
    EXPECT_EQ(probe(*instance).processLevelInProcess, kVstProcessLevelUser);
}

TEST_F(Vst2Instance, LifeSendsTheCallsInOrder)
{
    // Uses make() and not ready(), since the recorded calls are checked from the very first one
    // and the extra setup would add to them.
    SmartPtr<Vst2PluginInstance> instance = make("tvt-gain.so");
    EXPECT_EQ(instance->getProcessingState(), PluginInstance::created);
    instance->open();
    // The reference stays in use after the close steps below, which works because the plug-in's
    // record outlives effClose.
    Probe& p = probe(*instance);
    EXPECT_EQ(opcodesFrom(p, 0),
              (std::vector<VstInt32>{effGetVstVersion, effGetPlugCategory, effOpen, effSetSampleRate,
                                     effSetBlockSize, effCanDo, effCanDo, effCanDo, effGetPlugCategory}));
    // The rate travels in the float argument and the block size in the integer one. The indexes 3
    // and 4 count raw calls, so they fit the list above only while no tail query comes before
    // them.
    EXPECT_EQ(p.calls[3].opt, static_cast<float>(sampleRate));
    EXPECT_EQ(p.calls[4].value, blockSize);
    EXPECT_EQ(instance->getProcessingState(), PluginInstance::openNotProcessing);

    // One operation, the opcodes it must send, and the state it must leave. Steps build on one
    // another, so their order is part of the test.
    struct Step
    {
        void (Vst2PluginInstance::*operation)();
        std::vector<VstInt32> calls;
        std::int32_t state;
    };
    // Starting from a suspended plug-in turns it on first, while a start after an explicit resume
    // sends only effStartProcess. Closing during processing unwinds in reverse: stop, switch off,
    // close. A second close sends nothing.
    const Step steps[] = {
        {&Vst2PluginInstance::startProcessing,
         {effMainsChanged, effStartProcess},
         PluginInstance::processing},
        {&Vst2PluginInstance::stopProcessing,
         {effStopProcess, effMainsChanged},
         PluginInstance::openNotProcessing},
        {&Vst2PluginInstance::resume, {effMainsChanged}, PluginInstance::openNotProcessing},
        {&Vst2PluginInstance::startProcessing, {effStartProcess}, PluginInstance::processing},
        {&Vst2PluginInstance::close, {effStopProcess, effMainsChanged, effClose}, PluginInstance::closed},
        {&Vst2PluginInstance::close, {}, PluginInstance::closed},
    };
    for (const Step& step : steps) {
        const int first = p.callCount;
        ((*instance).*step.operation)();
        EXPECT_EQ(opcodesFrom(p, first), step.calls);
        EXPECT_EQ(instance->getProcessingState(), step.state);
    }
}

// A block size announced after the instance opened (a host program told the engine's, a device
// started with another) reaches the plug-in when it next starts processing, while it is suspended;
// the same size again, or one past the context's frames, changes nothing the plug-in is told.
TEST_F(Vst2Instance, ANewBlockSizeIsToldWhileSuspendedAtTheNextStart)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-gain.so");
    Probe& p = probe(*instance);
    EXPECT_EQ(p.blockSize, blockSize);
    host->announceBlockSize(16);
    int first = p.callCount;
    instance->startProcessing();
    // ready() left the plug-in resumed, so the start has to switch it off, tell the size and
    // switch it on again before processing begins.
    EXPECT_EQ(opcodesFrom(p, first),
              (std::vector<VstInt32>{effMainsChanged, effSetBlockSize, effMainsChanged, effStartProcess}));
    // Value 0 marks the first effMainsChanged as the suspending one; the opcode list alone can't
    // tell off from on.
    EXPECT_EQ(p.calls[first].value, 0);
    EXPECT_EQ(p.blockSize, 16);
    instance->stopProcessing();
    first = p.callCount;
    instance->startProcessing();
    EXPECT_EQ(opcodesFrom(p, first), (std::vector<VstInt32>{effMainsChanged, effStartProcess}));
    instance->stopProcessing();
    host->announceBlockSize(4096); // held to the host's capacity, which the context has
    instance->startProcessing();
    // The announced 4096 is cut to 32. That differs from the 16 told last, so the plug-in is told
    // once more.
    EXPECT_EQ(p.blockSize, blockSize);
}

TEST_F(Vst2Instance, TailDecidesTheResultOnceTheInputIsInactive)
{
    // Each entry of inputActive is one block, paired with the result of its process call. The
    // result is 1 for a block with active input, 2 while a tail still sounds and 0 once it is
    // over; a generator gives 1 whether or not its input is active.
    struct Case
    {
        const char* name;
        VstInt32 tailSize;
        VstInt32 extraFlags;
        VstInt32 latency;
        VstInt32 category;
        std::vector<bool> inputActive;
        std::vector<std::int32_t> results;
    };
    // In the tail and latency case four silent blocks make 128 frames, which is not yet more than
    // 100 + 28, so they give 2. The fifth reaches 160 and gives 0. The active block then gives 1
    // and restarts the count, so four more 2s come before the last 0.
    const Case cases[] = {
        {"no tail", 1, 0, 0, kPlugCategEffect, {true, false, false}, {1, 0, 0}},
        {"unknown tail", 0, 0, 0, kPlugCategEffect, {false, false, false, false}, {2, 2, 2, 2}},
        {"unknown tail, no sound in stop", 0, effFlagsNoSoundInStop, 0, kPlugCategEffect, {false}, {0}},
        {"endless tail", -1, 0, 0, kPlugCategEffect, {false, false}, {2, 2}},
        // 100 frames of tail and 28 of latency: over after more than 128 silent frames (blocks of 32).
        {"tail and latency",
         100,
         0,
         28,
         kPlugCategEffect,
         {false, false, false, false, false, true, false, false, false, false, false},
         {2, 2, 2, 2, 0, 1, 2, 2, 2, 2, 0}},
        {"generator", 1, 0, 0, kPlugCategGenerator, {false, true, false}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        // A fresh instance for each case starts with no silent frames counted from the one before.
        SmartPtr<Vst2PluginInstance> instance = make("tvt-gain.so");
        Probe& p = probe(*instance);
        p.settings.tailSize = c.tailSize;
        p.settings.category = c.category;
        // The flags and latency live in the effect record and not in the probe's settings. They
        // are set before open as well, so that open already finds the values of the case.
        instance->effect()->flags |= c.extraFlags;
        instance->effect()->initialDelay = c.latency;
        instance->open();
        handler->createAudioContext(*instance);
        instance->startProcessing();
        std::vector<std::int32_t> results;
        for (bool active : c.inputActive)
            results.push_back(instance->process(blockSize, active, true));
        EXPECT_EQ(results, c.results) << c.name;
        instance->close();
    }
}

TEST_F(Vst2Instance, ProcessAppliesChangesAndRunsAtMostTheContextsFrames)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-gain.so");
    PluginAudioContext& context = *instance->audioContext();
    instance->startProcessing();
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t i = 0; i < blockSize; ++i)
            context.inputs()[c * context.channelStride() + i] = 0.5f;
    // Two changes of parameter 0, the last one wins; an index beyond the plug-in is its own concern.
    const float values[] = {0.1f, 0.75f};
    for (std::int32_t i = 0; i < 2; ++i) {
        // A change record takes 8 bytes: the float value, then a 4-byte parameter index, here 0
        // for both records.
        std::uint8_t* record = context.parameterChangeRecords() + 8 * i;
        std::memcpy(record, &values[i], 4);
        std::memset(record + 4, 0, 4);
    }
    const std::int32_t two = 2;
    std::memcpy(context.parameterChangeCount(), &two, 4);
    // Asks for 132 frames, but the context has room for 32, so 32 are run.
    instance->process(blockSize + 100, true, true);
    EXPECT_EQ(probe(*instance).lastFrames, blockSize);
    EXPECT_EQ(instance->getParameter(0), 0.75f);
    // The last frame of the second channel shows that the whole block was processed. Input 0.5
    // leaves as 0.75, so the later change was in force and not the 0.1 before it.
    EXPECT_FLOAT_EQ(context.outputs()[context.channelStride() + blockSize - 1], 0.75f);

    // A count word beyond the capacity (another process's bytes) is held to the capacity.
    const std::int32_t huge = 1 << 30;
    std::memcpy(context.parameterChangeCount(), &huge, 4);
    // No expectation follows: the call must come back without reading past the records, which a
    // sanitizer build would report.
    instance->process(blockSize, true, true);
}

TEST_F(Vst2Instance, AccumulatingPluginsGetClearedOutputs)
{
    SmartPtr<Vst2PluginInstance> instance =
        ready("tvt-gain.so", [](Probe& p) { p.settings.flags = 0; }); // no processReplacing
    // With no flags in the effect record the host sees no sign of processReplacing, and is left
    // with the older call that adds to what the outputs hold.
    instance->effect()->flags = 0;
    PluginAudioContext& context = *instance->audioContext();
    instance->startProcessing();
    for (std::int32_t i = 0; i < 2 * context.channelStride(); ++i) {
        context.inputs()[i] = 0.25f;
        // If the host did not clear the outputs, the plug-in would add to this and the result
        // would be 9.25 instead of 0.25.
        context.outputs()[i] = 9.0f; // last block's output
    }
    instance->process(blockSize, true, true);
    EXPECT_EQ(context.outputs()[0], 0.25f);
    EXPECT_EQ(context.outputs()[context.channelStride() + blockSize - 1], 0.25f);
}

TEST_F(Vst2Instance, InputEventsAreConvertedUpToTheStorage)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-echo.so");
    PluginAudioContext& context = *instance->audioContext();
    Probe& p = probe(*instance);
    instance->startProcessing();

    // Kind 0 is a MIDI message and kind 1 is sysex data.
    addEvent(context, 0, 3, {0x90, 60, 100});
    addEvent(context, 1, 5, std::vector<std::uint8_t>(200, 0x7e)); // the length byte claims 200
    addEvent(context, 7, 0, {1, 2, 3});                            // an unknown kind
    instance->process(blockSize, true, true);
    // The unknown kind is skipped without stopping the other events. ASSERT is used because the
    // lines below read both entries.
    ASSERT_EQ(p.eventCount, 2);
    EXPECT_EQ(p.events[0].type, kVstMidiType);
    EXPECT_EQ(p.events[0].byteSize, 32);
    EXPECT_EQ(p.events[0].deltaFrames, 3);
    EXPECT_EQ(p.events[0].midi[0], 0x90);
    EXPECT_EQ(p.events[0].midi[3], 0);
    EXPECT_EQ(p.events[1].type, kVstSysExType);
    EXPECT_EQ(p.events[1].byteSize, static_cast<VstInt32>(sizeof(VstMidiSysexEvent)));
    // The claimed 200 bytes are held to the 64 that a record can carry, so the plug-in never reads
    // into the next record.
    EXPECT_EQ(p.events[1].dumpBytes, 64);

    // The context holds 256 records, and a count word that claims 300 (another process's bytes)
    // delivers those 256: the storage takes exactly 256 MIDI events.
    std::memset(context.eventInCount(), 0, 4);
    for (int i = 0; i < 256; ++i)
        addEvent(context, 0, static_cast<std::uint16_t>(i % blockSize),
                 {0x90, static_cast<std::uint8_t>(i % 128), 1});
    // Written after the filling, because addEvent takes its position from this word and would
    // otherwise write beyond the records.
    const std::int32_t claimed = 300;
    std::memcpy(context.eventInCount(), &claimed, 4);
    instance->process(blockSize, true, true);
    EXPECT_EQ(p.eventCount, 256);
    // The last event has key 127, which shows that the final record arrived too and not just the
    // right number of events.
    EXPECT_EQ(p.events[255].midi[1], 255 % 128);
}

TEST_F(Vst2Instance, SysexToANonReceiverIsDroppedButTheEventCallStillComes)
{
    SmartPtr<Vst2PluginInstance> instance =
        ready("tvt-echo.so", [](Probe& p) { p.settings.receivesSysex = false; });
    EXPECT_FALSE(instance->receivesSysex());
    PluginAudioContext& context = *instance->audioContext();
    instance->startProcessing();
    addEvent(context, 1, 0, {0xf0, 1, 0xf7});
    instance->process(blockSize, true, true);
    // The plug-in gets one call with an empty list: a record was present, but nothing was left of
    // it after the sysex was dropped.
    EXPECT_EQ(probe(*instance).processEventsCalls, 1);
    EXPECT_EQ(probe(*instance).eventCount, 0);

    // Without any record, no call; and a plug-in that takes no MIDI never gets one.
    std::memset(context.eventInCount(), 0, 4);
    instance->process(blockSize, true, true);
    EXPECT_EQ(probe(*instance).processEventsCalls, 1);
    SmartPtr<Vst2PluginInstance> gain = ready("tvt-gain.so");
    gain->startProcessing();
    // A note is really waiting here, so it is the plug-in's lack of MIDI input, and not an empty
    // context, that holds back the call.
    addEvent(*gain->audioContext(), 0, 0, {0x90, 60, 100});
    gain->process(blockSize, true, true);
    EXPECT_EQ(probe(*gain).count(effProcessEvents), 0);
}

TEST_F(Vst2Instance, OutputEventsAreClampedIntoTheBlock)
{
    // The plug-in returns each event five frames earlier, which pushes the first one before the
    // start of the block.
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-echo.so", [](Probe& p) { p.settings.echoShift = -5; });
    PluginAudioContext& context = *instance->audioContext();
    instance->startProcessing();
    addEvent(context, 0, 3, {0x90, 60, 100}); // echoed at -2: frame 0
    addEvent(context, 0, 10, {0x80, 60, 0});  // at 5
    addEvent(context, 0, 500, {0xb0, 7, 99}); // beyond the block: its last frame
    instance->process(blockSize, true, true);
    EXPECT_EQ(probe(*instance).echoAnswer, 1);
    std::int32_t count;
    std::memcpy(&count, context.eventOutCount(), 4);
    ASSERT_EQ(count, 3);
    const std::uint16_t times[] = {0, 5, blockSize - 1};
    for (int i = 0; i < 3; ++i) {
        // Output records use the same layout as input records: kind at byte 4, time at 6, data
        // from 9. Byte 12 is therefore the fourth MIDI byte, which must be zero.
        const std::uint8_t* record = context.eventOutRecords() + 73 * i;
        std::uint16_t kind, time;
        std::memcpy(&kind, record + 4, 2);
        std::memcpy(&time, record + 6, 2);
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(time, times[i]) << i;
        EXPECT_EQ(record[12], 0);
    }
    // Byte 10 of the third record is its second MIDI byte, the 7 sent with 0xb0, so the events
    // kept their order.
    EXPECT_EQ(context.eventOutRecords()[73 * 2 + 10], 7);

    // Outside process the plug-in's events are ignored.
    VstMidiEvent stray{kVstMidiType, 32, 0, 0, 0, 0, {char(0x90), 1, 1, 0}, 0, 0, 0, 0};
    VstEvents list{1, 0, {reinterpret_cast<VstEvent*>(&stray), nullptr}};
    // The callback still answers 1, so the plug-in can't see that its event was ignored; only the
    // unchanged count of 3 shows it.
    EXPECT_EQ(call(*instance, audioMasterProcessEvents, 0, 0, &list), 1);
    std::memcpy(&count, context.eventOutCount(), 4);
    EXPECT_EQ(count, 3);
}

TEST_F(Vst2Instance, TimeInformationComesFromTheContextsRecord)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-gain.so");
    // The record is a fixed byte layout: doubles up to byte 63, two 32-bit latencies at 64 and 68,
    // the 64-bit position at 72, the flags at 80 and the time signature at 84 and 86. The writes
    // below must keep these offsets and widths.
    std::uint8_t* record = instance->audioContext()->timeInformation();
    const double rate = 48000.0, tempo = 128.0, ppq = 17.5, nanos = 123456789.0, loopStart = 4.0,
                 loopEnd = 12.0;
    std::memcpy(record + 0, &rate, 8);
    std::memcpy(record + 8, &tempo, 8);
    std::memcpy(record + 16, &ppq, 8);
    std::memcpy(record + 32, &nanos, 8);
    std::memcpy(record + 48, &loopStart, 8);
    std::memcpy(record + 56, &loopEnd, 8);
    const std::int32_t inputLatency = 64, outputLatency = 96;
    std::memcpy(record + 64, &inputLatency, 4);
    std::memcpy(record + 68, &outputLatency, 4);
    const std::int64_t position = 96000;
    std::memcpy(record + 72, &position, 8);
    const std::uint16_t numerator = 7, denominator = 8;
    std::memcpy(record + 84, &numerator, 2);
    std::memcpy(record + 86, &denominator, 2);
    // Both latencies are answered from the record before processing has even started, outside a
    // process call.
    EXPECT_EQ(call(*instance, audioMasterGetInputLatency), 64);
    EXPECT_EQ(call(*instance, audioMasterGetOutputLatency), 96);

    struct Case
    {
        std::uint32_t recordFlags;
        VstInt32 transportFlags;
    };
    // Two record bits, 0x02 and 0x08, both lead to the changed flag. The last row sets every bit
    // up to 0x40 and gives the union of the rows above, so the bit without a row of its own, 0x04,
    // adds nothing.
    const Case cases[] = {{0, 0},
                          {0x01, kVstTransportPlaying},
                          {0x02, kVstTransportChanged},
                          {0x08, kVstTransportChanged},
                          {0x10, kVstTransportCycleActive},
                          {0x20, kVstTransportRecording},
                          {0x40, kVstAutomationWriting},
                          {0x7f, 0x4f}};
    instance->startProcessing();
    for (const Case& c : cases) {
        std::memcpy(record + 80, &c.recordFlags, 4);
        instance->process(blockSize, true, true);
        const VstTimeInfo& time = probe(*instance).timeInProcess;
        // The bits in 0x3780 are expected for every row, even with no record flag set; only the
        // transport bits vary.
        EXPECT_EQ(time.flags, 0x3780 | c.transportFlags) << c.recordFlags;
        // Exact comparison is fine here: the 64-bit position converts to a double without loss,
        // and the other values are passed on unchanged.
        EXPECT_EQ(time.samplePos, 96000.0);
        EXPECT_EQ(time.sampleRate, rate);
        EXPECT_EQ(time.tempo, tempo);
        EXPECT_EQ(time.ppqPos, ppq);
        EXPECT_EQ(time.nanoSeconds, nanos);
        EXPECT_EQ(time.cycleStartPos, loopStart);
        EXPECT_EQ(time.cycleEndPos, loopEnd);
        EXPECT_EQ(time.timeSigNumerator, 7);
        EXPECT_EQ(time.timeSigDenominator, 8);
        EXPECT_EQ(time.smpteOffset, 0);
    }
}

TEST_F(Vst2Instance, EditGesturesHoldOffTheEnginesChanges)
{
    SmartPtr<Vst2PluginInstance> instance = ready("tvt-gain.so");
    instance->setParameter(0, 0.2f);
    EXPECT_EQ(instance->getParameter(0), 0.2f);
    EXPECT_EQ(call(*instance, audioMasterBeginEdit, 0), 1);
    call(*instance, audioMasterBeginEdit, 1); // a second gesture does not move the edited one
    // Parameter 0 is being edited, so this change is dropped and 0.2 stays; parameter 1 still
    // takes its change, though a gesture for it was begun as well.
    instance->setParameter(0, 0.9f);
    instance->setParameter(1, 0.9f);
    EXPECT_EQ(instance->getParameter(0), 0.2f);
    EXPECT_EQ(instance->getParameter(1), 0.9f);
    call(*instance, audioMasterEndEdit, 1); // not the edited one
    instance->setParameter(0, 0.9f);
    EXPECT_EQ(instance->getParameter(0), 0.2f);
    call(*instance, audioMasterEndEdit, 0);
    instance->setParameter(0, 0.9f);
    EXPECT_EQ(instance->getParameter(0), 0.9f);
    // Every begin and end is reported, two of each, including the pair for parameter 1 that had no
    // effect on which one is held.
    EXPECT_EQ(notifications(PluginHostNotification::beginOrEndEditParameter), 4);

    call(*instance, audioMasterAutomate, 1, 0, nullptr, 0.3f);
    // The count is over the whole test, so it also shows that the setParameter calls above raised
    // no update of their own.
    EXPECT_EQ(notifications(PluginHostNotification::updateParameter), 1);
}

TEST_F(Vst2Instance, QueriesAnswerFromThePlugin)
{
    SmartPtr<Vst2PluginInstance> gain = ready("tvt-gain.so");
    EXPECT_EQ(gain->getName().toUtf8(), "Tenvol Gain");
    EXPECT_EQ(gain->getVendor().toUtf8(), "Tenvol Tests");
    EXPECT_EQ(gain->getIdentifier().toUtf8(), "5476476e");
    EXPECT_EQ(gain->getCategory().toUtf8(), "Effect");
    EXPECT_EQ(gain->parameterLabelString(0).toUtf8(), "dB");
    gain->setParameter(0, 0.25f);
    EXPECT_EQ(gain->parameterDisplayString(0).toUtf8(), "0.250");
    EXPECT_EQ(gain->programNameString(2).toUtf8(), "Program 2");
    EXPECT_TRUE(gain->supportsDeviceType(PluginInstance::audioToAudio));
    EXPECT_FALSE(gain->supportsDeviceType(PluginInstance::noteToAudio));
    EXPECT_FALSE(gain->hasNoteInput());
    EXPECT_TRUE(gain->isInputStereo(0)); // no pin properties: stereo
    EXPECT_EQ(gain->getInputName(0).toUtf8(), "");
    char small[4];
    // Four bytes leave room for three characters and the terminator.
    gain->getProgramName(1, small, sizeof small); // cut to the caller's buffer
    EXPECT_STREQ(small, "Pro");
    // The identifier is the unique id in hexadecimal without padding, so zero reads as a single
    // digit and not as eight.
    gain->effect()->uniqueID = 0;
    EXPECT_EQ(gain->getIdentifier().toUtf8(), "0");

    SmartPtr<Vst2PluginInstance> echo = ready("tvt-echo.so");
    EXPECT_EQ(echo->getCategory().toUtf8(), "Synth");
    EXPECT_TRUE(echo->supportsDeviceType(PluginInstance::noteToAudio));
    EXPECT_TRUE(echo->supportsDeviceType(PluginInstance::noteToNote));
    EXPECT_FALSE(echo->supportsDeviceType(PluginInstance::audioToNote));
    EXPECT_FALSE(echo->supportsDeviceType(4));
    EXPECT_TRUE(echo->hasNoteOutput());
}

TEST_F(Vst2Instance, BlocksAllocateNothing)
{
    // Making, opening and starting both plug-ins allocates, so all of it is finished before the
    // counting starts.
    SmartPtr<Vst2PluginInstance> echo = ready("tvt-echo.so");
    SmartPtr<Vst2PluginInstance> gain = ready("tvt-gain.so");
    echo->startProcessing();
    gain->startProcessing();
    // Lets process take the course it would take on the audio thread, which is the one that must
    // not allocate.
    testHost->onHostThread = false;
    {
        countedAllocations = 0;
        for (int block = 0; block < 1000; ++block) {
            for (Vst2PluginInstance* instance : {echo.get(), gain.get()}) {
                PluginAudioContext& context = *instance->audioContext();
                // Without this the input would grow by two records a block and pass the capacity
                // of 256 after 128 blocks.
                std::memset(context.eventInCount(), 0, 4);
                std::memset(context.eventOutCount(), 0, 4);
                addEvent(context, 0, 1, {0x90, 64, 90});
                // The gain plug-in gets the same events although it takes no MIDI, so the path
                // that drops them is measured too.
                addEvent(context, 1, 2, {0xf0, 0x7e, 0xf7});
                const float value = 0.001f * static_cast<float>(block % 1000);
                std::memcpy(context.parameterChangeRecords(), &value, 4);
                std::memset(context.parameterChangeRecords() + 4, 0, 4);
                const std::int32_t one = 1;
                std::memcpy(context.parameterChangeCount(), &one, 4);
                // Blocks 0, 7, 14 and so on have inactive input, so the tail handling is measured
                // along with the normal path.
                instance->process(blockSize, block % 7 != 0, true);
            }
        }
        EXPECT_EQ(countedAllocations, 0);
        // Stops the counting before anything else allocates. EXPECT above, unlike ASSERT, doesn't
        // leave the function, so this line is reached even after a failure.
        countedAllocations = -1;
    }
    // Guards against an empty success: the blocks really reached the plug-in and were not skipped.
    EXPECT_EQ(probe(*echo).processCalls, 1000);
}

TEST_F(Vst2Instance, ParameterPropertiesAndKeyNames)
{
    SmartPtr<Vst2PluginInstance> gain = ready("tvt-gain.so");
    ParameterProperties plain;
    // Set beforehand to show that a parameter for which the plug-in describes no category leaves
    // the caller's text alone.
    plain.category = base::core::String("kept");
    gain->getParameterProperties(0, plain);
    EXPECT_TRUE(plain.canBeAutomated);
    EXPECT_EQ(plain.displayIndex, 0);
    EXPECT_FALSE(plain.isSwitch);
    EXPECT_EQ(plain.category.toUtf8(), "kept");

    ParameterProperties described;
    gain->getParameterProperties(1, described);
    EXPECT_FALSE(described.canBeAutomated);
    EXPECT_EQ(described.displayIndex, 5);
    EXPECT_TRUE(described.isSwitch);
    EXPECT_TRUE(described.usesIntegerRange);
    EXPECT_EQ(described.minimum, -2);
    EXPECT_EQ(described.maximum, 4);
    EXPECT_EQ(described.category.toUtf8(), "Levels");
    EXPECT_EQ(gain->parameterNameString(1).toUtf8(), "Pan"); // the properties' label wins
    EXPECT_EQ(gain->parameterNameString(0).toUtf8(), "P0");

    std::array<char, PluginInstance::keyNameSize> name{};
    EXPECT_TRUE(gain->getMidiKeyName(2, 9, name));
    EXPECT_STREQ(name.data(), "Key 9 of 2");
    // The plug-in has no name for this key, so the result is false, and the text in the buffer is
    // not to be used.
    EXPECT_FALSE(gain->getMidiKeyName(2, 10, name));
}

TEST_F(Vst2Instance, OverlongPluginTextStaysInsideItsBuffers)
{
    SmartPtr<Vst2PluginInstance> instance =
        ready("tvt-gain.so", [](Probe& p) { p.settings.overlongText = true; });
    // These 200 characters must come back whole from the queries that return a string, so the host
    // has to read them through buffers larger than that.
    const std::string written(200, 'x');
    EXPECT_EQ(instance->getName().toUtf8(), written);
    EXPECT_EQ(instance->getVendor().toUtf8(), written);
    EXPECT_EQ(instance->parameterDisplayString(0).toUtf8(), written);
    EXPECT_EQ(instance->parameterLabelString(0).toUtf8(), written);
    EXPECT_EQ(instance->programNameString(0).toUtf8(), written);
    // Pin labels and key names sit in fixed fields, which leaves 63 characters before the
    // terminator.
    EXPECT_EQ(instance->getInputName(0).toUtf8(), std::string(63, 'x'));
    char small[8];
    instance->getParameterName(0, small, sizeof small);
    EXPECT_STREQ(small, "xxxxxxx");
    std::array<char, PluginInstance::keyNameSize> key{};
    EXPECT_TRUE(instance->getMidiKeyName(0, 0, key));
    EXPECT_EQ(std::string(key.data()), std::string(63, 'x'));

    // A saved program name keeps its 28 bytes.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tenvol-overlong-" + std::to_string(getpid()) + ".fxb"))
            .string();
    instance->savePresetFile(path.c_str());
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bank((std::istreambuf_iterator<char>(in)), {});
    // A 156-byte bank header is followed by three programs, each with a 56-byte header and two
    // 4-byte values: 156 + 3 * 64 = 348 bytes.
    ASSERT_EQ(bank.size(), 156u + 3u * (56u + 8u));
    // The name starts 28 bytes into the first program and runs up to its values. The overlong text
    // fills it without a terminator, hence the explicit length.
    EXPECT_EQ(std::string(bank.data() + 156 + 28, 28), std::string(28, 'x'));
    // The float is stored with its high byte first, so 0.5 begins with 0x3f; an x here would mean
    // that the name had spilled into the value.
    EXPECT_EQ(bank[156 + 56], 0x3f); // the first value follows the name: 0.5f
    std::filesystem::remove(path);
}

TEST_F(Vst2Instance, ABankLoadRaisesExactlyOneUpdateOfAllParameters)
{
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("tenvol-instance-bank-" + std::to_string(getpid()) + ".fxb"))
                                 .string();
    SmartPtr<Vst2PluginInstance> source = ready("tvt-gain.so");
    source->savePresetFile(path.c_str());
    // This plug-in reports a display update itself while loading, which must not come through as a
    // second notification beside the one for the load.
    SmartPtr<Vst2PluginInstance> target =
        ready("tvt-gain.so", [](Probe& p) { p.settings.updatesDisplayOnLoad = true; });
    target->loadPresetFile(path.c_str());
    EXPECT_EQ(notifications(PluginHostNotification::updateAllParameters), 1);
    EXPECT_FALSE(target->notificationsSuppressed());

    // A failed load raises nothing and leaves notifications on.
    std::ofstream(path, std::ios::binary) << "CcnK";
    EXPECT_THROW(target->loadPresetFile(path.c_str()), base::core::IOException);
    EXPECT_EQ(notifications(PluginHostNotification::updateAllParameters), 1);
    // The suppression used during a load has to be lifted on the way out of an exception too, or
    // later changes would go unreported.
    EXPECT_FALSE(target->notificationsSuppressed());
    std::filesystem::remove(path);
}

TEST_F(Vst2Instance, HostKeepsOneLibraryPerPathAsSpelled)
{
    const std::string path = dir + "/tvt-gain.so";
    // The doubled slash leads the system to the same file, but the host compares the text of the
    // path and so keeps a separate entry.
    const std::string otherSpelling = dir + "//tvt-gain.so";
    SmartPtr<PluginInstance> first = host->createVst2Instance(1, path.c_str(), 0);
    Plugin* library = host->findLoadedPlugin(path.c_str());
    ASSERT_NE(library, nullptr);
    SmartPtr<PluginInstance> second = host->createVst2Instance(2, path.c_str(), 0);
    EXPECT_EQ(host->findLoadedPlugin(path.c_str()), library);
    SmartPtr<PluginInstance> third = host->createVst2Instance(3, otherSpelling.c_str(), 0);
    EXPECT_NE(host->findLoadedPlugin(otherSpelling.c_str()), library);

    const std::string noEntry = dir + "/tvt-noentry.so";
    // The second attempt shows that the first left nothing behind: it must fail in the same way
    // and not find a half-loaded library.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(host->createVst2Instance(4, noEntry.c_str(), 0), PluginException);
        EXPECT_EQ(host->findLoadedPlugin(noEntry.c_str()), nullptr);
    }
    for (PluginInstance* instance : {first.get(), second.get(), third.get()})
        instance->close();
}

TEST_F(Vst2Instance, ShellsAndBadRecordsMakeTheInstancesTheyShould)
{
    // With a shell id of 0 the result is the shell itself; a member's id gives that member, and an
    // id the shell doesn't know gives null.
    EXPECT_TRUE(make("tvt-shell.so")->isShell());
    SmartPtr<Vst2PluginInstance> member = make("tvt-shell.so", fourCharacterCode("TvS2"));
    ASSERT_TRUE(member);
    EXPECT_FALSE(member->isShell());
    EXPECT_EQ(member->effect()->uniqueID, fourCharacterCode("TvS2"));
    EXPECT_FALSE(make("tvt-shell.so", fourCharacterCode("None")));
    EXPECT_FALSE(make("tvt-badmagic.so"));

    const std::string badMagic = dir + "/tvt-badmagic.so";
    // A plain try block is used because the message is checked too; ADD_FAILURE is reached only if
    // nothing was thrown. The host turns the missing instance into an exception that names the
    // path.
    try {
        host->createVst2Instance(99, badMagic.c_str(), 0);
        ADD_FAILURE();
    } catch (const PluginException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Couldn't instantiate VST plug-in: " + badMagic);
    }
    SmartPtr<PluginInstance> created = host->createVst2Instance(100, (dir + "/tvt-gain.so").c_str(), 0);
    // Unlike make(), the host's own call returns an instance that is already open, and it still
    // works after the failed attempt above.
    EXPECT_EQ(created->getProcessingState(), PluginInstance::openNotProcessing);
    created->close();
}

} // namespace
} // namespace pluginhost
