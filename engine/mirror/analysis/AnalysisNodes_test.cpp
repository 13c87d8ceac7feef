// The analysis nodes as the application sees them: records read by a second process that maps the
// meter memory by name, the helper's messages forwarded to the node, the resting writes, records
// that do not fit, and slices that allocate nothing.

#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/OscilloscopeNode.h"
#include "engine/mirror/analysis/VuMeterNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kvl::mirror {
namespace {

using namespace engine::testsupport;
using engine::PortKind;

// The application's meter block under a name of this test's own: created here, mapped by the
// engine's MeterMemory, and read back by a child process that maps it by name as the application
// does.
struct MeterBlock
{
    static constexpr std::uint64_t size = 64 * 1024;

    // The process id in the name keeps test runs that overlap in time from sharing a block. The
    // block has to be created before the engine's side opens it, because the open finds it by
    // name.
    MeterBlock()
        : name(("tenvol-meter-mem-test-analysis-" + std::to_string(getpid())).c_str()),
          created(new base::core::SharedMemory(size))
    {
        created->create(name, size);
        meters.open(name, size);
    }
    // `bytes` bytes at `offset`, copied by another process.
    std::vector<std::byte> read(std::int64_t offset, std::int64_t bytes) const
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        // The child inherits the parent's mapping but does not use it: it opens the block by name,
        // so the bytes prove that the name and the contents are visible from outside.
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            base::core::SharedMemory view(size);
            view.open(name, size);
            const auto* at = static_cast<const char*>(view.getView()) + offset;
            // A pipe may take fewer bytes than offered, so the write goes on from where the last
            // one stopped.
            for (std::int64_t done = 0; done < bytes;) {
                const ssize_t n = write(fds[1], at + done, std::size_t(bytes - done));
                if (n <= 0)
                    _exit(1);
                done += n;
            }
            // _exit ends the child without running the exit handlers or flushing the buffered
            // output it copied from the test process.
            _exit(0);
        }
        // The parent gives up its own write end first; otherwise a child that died early would
        // leave the read below waiting for an end of file that never comes.
        close(fds[1]);
        std::vector<std::byte> data(std::size_t(bytes), std::byte{0});
        std::int64_t done = 0;
        // The pipe is drained before waitpid. A read of the whole 64 KiB block can fill the pipe,
        // and a parent already waiting for the exit would then leave both processes stuck.
        while (done < bytes) {
            const ssize_t n = ::read(fds[0], data.data() + done, std::size_t(bytes - done));
            if (n <= 0)
                break;
            done += n;
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // A short read leaves zeros in the tail of the data, so the count is checked as well as
        // the child's exit status.
        EXPECT_EQ(done, bytes);
        return data;
    }
    // Reads through the test's own mapping, without a second process. The copy by memcpy puts no
    // alignment demand on the offset.
    template <class T> T at(std::int64_t offset) const
    {
        T value;
        std::memcpy(&value, static_cast<const std::byte*>(created->getView()) + offset, sizeof value);
        return value;
    }
    // The application's side of the oscilloscope handshake.
    void take(std::int64_t offset) const { static_cast<std::uint8_t*>(created->getView())[offset] = 0; }
    void fill(std::uint8_t value) const { std::memset(created->getView(), value, size); }

    // Members are destroyed from the last to the first, so the engine's meter memory goes before
    // the block it was opened on.
    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> created;
    engine::MeterMemory meters;
};

// Takes a value out of a copied record; the offset counts from the start of the copy, not from the
// start of the block.
template <class T> T valueAt(const std::vector<std::byte>& bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The reciprocal is derived from the rate here so that the two cannot disagree. Fields not set
// keep the defaults of BlockContext.
engine::BlockContext slice(std::int32_t frames, double rate, bool meterUpdate = true, std::int32_t delay = 0)
{
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1 / rate;
    context.meterUpdate = meterUpdate;
    context.processingDelay = delay;
    return context;
}

// A measuring node of class N with its record at `offset`, switched on through its helper.
template <class N, class... Extra>
std::unique_ptr<N> switchedOn(const MeterBlock& block, std::int32_t offset, Extra... extra)
{
    // The helper starts with should-be-updated already true, so the node picks that up in its
    // constructor and no message is needed. The node owns the helper from then on, which is why
    // nothing here deletes it.
    auto* helper = new EngineSharedMemoryHelperNode(nullptr, offset, true);
    auto node = std::make_unique<N>(AnalysisNodeSetup{.helper = helper}, extra...);
    // Without this the node would write to the process's own meter memory and the test block would
    // stay untouched.
    node->setMeterMemory(&block.meters);
    node->attach(nullptr);
    return node;
}

// The routine is fetched again for each slice, since a message, a connection or the slice itself
// may have changed it.
void run(engine::Processable& node, const engine::BlockContext& context)
{
    node.processFunction()(context);
}

// The caller owns the arguments. The tests pass them as a temporary, which lives until the
// applyAttribute call it is made for has returned.
std::unique_ptr<engine::Arguments> intArgument(std::int32_t value)
{
    return std::unique_ptr<engine::Arguments>(engine::Arguments::withInt32(value));
}

std::unique_ptr<engine::Arguments> boolArgument(bool value)
{
    return std::unique_ptr<engine::Arguments>(engine::Arguments::withBool(value));
}

// A full-scale stereo sine of 1 kHz at 48 kHz, continuing from slice to slice.
struct Sine
{
    AudioSource source{1024, 2};
    std::int64_t position = 0;
    float amplitude = 1.0f;

    // Fills the source with the amplitude set at the time of the call, so a change of amplitude is
    // heard only after the next fill. One period is 48 frames, so a slice of 480 frames holds
    // exactly ten.
    void next(std::int32_t frames)
    {
        source.fill([&](std::int32_t i, std::int32_t) {
            return amplitude * float(std::sin(2 * M_PI * 1000.0 * double(position + i) / 48000.0));
        });
        // Moves on by the slice length, not by the size of the source, so the next slice continues
        // the phase of this one.
        position += frames;
    }
};

// The examples of the meters' behaviour, one scenario a row, each record read by a second process.
TEST(AnalysisNodes, RecordsReadByASecondProcess)
{
    struct Case
    {
        const char* name;
        std::function<void(MeterBlock&)> scenario;
    };
    const Case cases[] = {
        {"full-scale stereo sine: peaks near 1, RMS near 0.707",
         [](MeterBlock& block) {
             auto vu = switchedOn<VuMeterNode>(block, 96, 2);
             Sine sine;
             vu->connectInport(0, &sine.source.port);
             // Twenty slices of 480 frames make 0.2 s of signal, enough for the RMS to settle
             // within the tolerance below.
             for (std::int32_t s = 0; s < 20; ++s) {
                 sine.next(480);
                 run(*vu, slice(480, 48000));
             }
             // The stereo record as read here: peaks at 0 and 4, RMS values at 8 and 12, the clip
             // indicator as an integer at 16 and the peak hold at 20.
             const auto record = block.read(96, 24);
             for (std::size_t k = 0; k < 2; ++k) {
                 EXPECT_NEAR(valueAt<float>(record, 4 * k), 1.0f, 1e-3);
                 EXPECT_NEAR(valueAt<float>(record, 8 + 4 * k), 0.7071f, 2e-3);
             }
             // The sine reaches full scale but does not go past it, and that does not count as a
             // clip.
             EXPECT_EQ(valueAt<std::int32_t>(record, 16), 0);
             EXPECT_NEAR(valueAt<float>(record, 20), 1.0f, 1e-3);
         }},
        {"a clip shows for four updates, then 0; the peak hold stays until message 3",
         [](MeterBlock& block) {
             auto vu = switchedOn<VuMeterNode>(block, 0, 2);
             Sine sine;
             vu->connectInport(0, &sine.source.port);
             // Only slice 0 goes over full scale. The indicator reads 1 for that update and the
             // three silent ones after it, then 0.
             const std::int32_t clip[] = {1, 1, 1, 1, 0, 0};
             for (std::int32_t s = 0; s < 6; ++s) {
                 sine.amplitude = s == 0 ? 1.01f : 0.0f;
                 sine.next(480);
                 run(*vu, slice(480, 48000));
                 const auto record = block.read(0, 24);
                 EXPECT_EQ(valueAt<std::int32_t>(record, 16), clip[s]) << "update " << s;
                 EXPECT_NEAR(valueAt<float>(record, 20), 1.01f, 1e-3);
             }
             vu->applyAttribute(core::line::vu_meter_atom::message::resetPeakHold, nullptr);
             EXPECT_EQ(valueAt<float>(block.read(0, 24), 20), 0.0f);
         }},
        {"the falling peak loses 10 times per 0.4 s and reads 0 below 1.5259e-5",
         [](MeterBlock& block) {
             auto vu = switchedOn<VuMeterNode>(block, 200, 2);
             // With the option cleared the meter may drop its routine once silent, which the end
             // of this scenario waits for.
             vu->setOption(VuMeterNode::keepRunningWhenSilentOption, false);
             Sine sine;
             vu->connectInport(0, &sine.source.port);
             for (std::int32_t s = 0; s < 10; ++s) {
                 sine.next(480);
                 run(*vu, slice(480, 48000));
             }
             // The decay is measured against the peak actually written, not against an assumed 1.
             const float peak = valueAt<float>(block.read(200, 4), 0);
             sine.amplitude = 0;
             // One fill of silence serves all the remaining slices, because the source is not
             // filled again.
             sine.next(480);
             for (std::int32_t s = 0; s < 40; ++s) // 0.4 s of silence
                 run(*vu, slice(480, 48000));
             EXPECT_NEAR(valueAt<float>(block.read(200, 4), 0), peak / 10, peak * 1e-4);
             // The peak has to fall from about 0.1 to 1.5259e-5, a factor of some 6550. At ten
             // times per 40 slices that takes about 153 slices, so 400 leaves room and still ends
             // the loop if the meter never stops.
             for (std::int32_t s = 0; s < 400 && !vu->processFunction().isNone(); ++s)
                 run(*vu, slice(480, 48000));
             EXPECT_TRUE(vu->processFunction().isNone()); // stopped by itself
             const auto record = block.read(200, 16);
             for (std::size_t k = 0; k < 4; ++k)
                 EXPECT_EQ(valueAt<float>(record, 4 * k), 0.0f);
         }},
        {"time base 440 at 44.1 kHz: the point step is raised to one frame",
         [](MeterBlock& block) {
             auto scope = switchedOn<OscilloscopeNode>(block, 1024, false);
             AudioSource a(256, 1), b(256, 1), timeBase(256, 1);
             IntSource mode(PortKind::intParameter);
             timeBase.constant({440});
             mode.events({{engine::carriedEventTime, 2}});
             scope->connectInport(0, &a.port);
             scope->connectInport(1, &b.port);
             scope->connectInport(2, &timeBase.port);
             scope->connectInport(5, &mode.port);
             b.constant({0.5f});
             for (std::int32_t s = 0; s < 4; ++s) {
                 // The first input counts frames, so each point in the record tells which frame it
                 // was taken from. Whole numbers of this size are exact in a float.
                 a.fill([&](std::int32_t i, std::int32_t) { return float(s * 256 + i); });
                 run(*scope, slice(256, 44100));
             }
             // Clearing the first byte lets the scope offer a new frame. The slice of one frame
             // that follows makes 1024 the newest value.
             block.take(1024);
             a.fill([&](std::int32_t i, std::int32_t) { return float(1024 + i); });
             run(*scope, slice(1, 44100));
             const auto record = block.read(1024, engine::Oscilloscope::recordBytes);
             EXPECT_EQ(valueAt<std::uint8_t>(record, 0), 2);
             EXPECT_EQ(valueAt<std::uint8_t>(record, 2), 2);
             EXPECT_EQ(valueAt<std::int32_t>(record, 16), 675);
             // The 675 points run from 350 to 1024 in steps of one, which shows a step of exactly
             // one frame. Points are 8 bytes apart, so the second table starts at 20 + 675 * 8 =
             // 5420.
             for (std::size_t i = 0; i < 675; ++i) {
                 ASSERT_EQ(valueAt<float>(record, 20 + 8 * i), float(1024 - 674 + std::int64_t(i))) << i;
                 ASSERT_EQ(valueAt<float>(record, 5420 + 8 * i + 4), 0.5f);
             }
         }},
        {"mode 0, slope 0, level 0: a frame starts after an upward zero crossing",
         [](MeterBlock& block) {
             auto scope = switchedOn<OscilloscopeNode>(block, 2048, false);
             AudioSource a(128, 1), b(128, 1), timeBase(128, 1);
             timeBase.constant({2000});
             scope->connectInport(0, &a.port);
             scope->connectInport(1, &b.port);
             scope->connectInport(2, &timeBase.port);
             block.take(2048); // the empty frame offered while the scope was not yet connected
             for (std::int32_t s = 0; s < 20; ++s) {
                 // The period is 100 frames. The shift of 0.3 keeps every sample off zero itself,
                 // so each crossing lies between two frames; the first sample after an upward one
                 // is about 0.019.
                 a.fill([&](std::int32_t i, std::int32_t) {
                     return float(std::sin(2 * M_PI * (double(s * 128 + i) + 0.3) / 100.0));
                 });
                 run(*scope, slice(128, 44100));
             }
             const auto record = block.read(2048, engine::Oscilloscope::recordBytes);
             ASSERT_EQ(valueAt<std::uint8_t>(record, 0), 2);
             EXPECT_EQ(valueAt<std::int32_t>(record, 16), 675);
             const float first = valueAt<float>(record, 20), second = valueAt<float>(record, 28);
             EXPECT_GT(first, 0.0f);
             // The sine reaches 0.13 about two frames after the crossing, so this bound allows the
             // frame to start only that late. The second point being higher shows that the slope
             // is upward.
             EXPECT_LT(first, 0.13f);
             EXPECT_GT(second, first);
         }},
        {"note observer, delay 512 at 256-frame slices: shows two slices later",
         [](MeterBlock& block) {
             auto observer = switchedOn<NoteObserverAtomNode>(block, 4096);
             NoteSource notes;
             observer->connectInport(0, &notes.port);
             // The note arrives at frame 10 and is due 512 frames later, at frame 522, which falls
             // in the third slice.
             notes.events({{atFrame(10), 0, 69, 0.75f, 0, 0, 0, 0}});
             run(*observer, slice(256, 48000, false, 512));
             // The source is emptied so that the later slices do not deliver the same note again.
             notes.events({});
             for (std::int32_t s = 1; s <= 2; ++s) {
                 // The read comes before the run, so it checks the slice before: nothing may show
                 // after the first and second slices, and the note appears only after the third.
                 EXPECT_EQ(valueAt<std::uint64_t>(block.read(4096, 16), 8), 0u) << s;
                 run(*observer, slice(256, 48000, false, 512));
             }
             const auto record = block.read(4096, engine::NoteObserver::recordBytes);
             // Keys from 64 up have their bits in the second 64-bit word, so key 69 is bit 5
             // there. Its velocity is a float at 32 + 4 * 69 = 308.
             EXPECT_EQ(valueAt<std::uint64_t>(record, 8), std::uint64_t(1) << (69 - 64));
             EXPECT_EQ(valueAt<float>(record, 32 + 4 * 69), 0.75f);
         }},
        {"note observer, processing delay 2^31 - 1 less its own -2^31: a 64-bit wait, nothing shows",
         [](MeterBlock& block) {
             // Built by hand because switchedOn leaves the absolute delay at 0.
             auto* helper = new EngineSharedMemoryHelperNode(nullptr, 6144, true);
             NoteObserverAtomNode observer(AnalysisNodeSetup{
                 .helper = helper, .absoluteDelay = std::numeric_limits<std::int32_t>::min()});
             observer.setMeterMemory(&block.meters);
             observer.attach(nullptr);
             NoteSource notes;
             observer.connectInport(0, &notes.port);
             notes.events({{atFrame(0), 0, 60, 1.0f, 0, 0, 0, 0}});
             for (std::int32_t s = 0; s < 4; ++s) {
                 // The wait is 2^31 - 1 + 2^31 = 4294967295 frames. Computed in 32 bits it would
                 // wrap to -1 and the note would show at once.
                 run(observer, slice(256, 48000, false, std::numeric_limits<std::int32_t>::max()));
                 notes.events({});
             }
             // Key 60 lies below 64, so the first word is the one to look at.
             EXPECT_EQ(valueAt<std::uint64_t>(block.read(6144, 16), 0), 0u);
         }},
        {"trigger LED: 1 at once, 0 eleven slices later",
         [](MeterBlock& block) {
             auto led = switchedOn<TriggerLedAtomNode>(block, 8192);
             engine::EventOutport triggers(PortKind::trigger, 16);
             led->connectInport(0, &triggers);
             triggers.writable<engine::Event>().push({0});
             // Slices last 10 ms. The trigger is removed after the first run, so the LED stays lit
             // through slices 0 to 10 from that one event and goes dark in slice 11.
             for (std::int32_t s = 0; s <= 11; ++s) {
                 run(*led, slice(480, 48000));
                 triggers.writable<engine::Event>().clear();
                 EXPECT_EQ(valueAt<std::int32_t>(block.read(8192, 4), 0), s < 11 ? 1 : 0) << s;
             }
         }},
        {"value LED at rest 0: 0.001 is never written, 0.5 stays until deactivation",
         [](MeterBlock& block) {
             auto led = switchedOn<ValueLedAtomNode>(block, 8200, 0.0f);
             AudioSource input(64, 1);
             led->connectInport(1, &input.port); // a value LED takes its source under any index
             const float inputs[] = {0.001f, 0.5f, 0.0f};
             // The -2 is planted in the record before the first slice, so a write of 0.001, or of
             // the rest value, would be noticed. The return to 0 in the third slice is not written
             // either, and 0.5 stays.
             const float shown[] = {-2.0f, 0.5f, 0.5f};
             block.fill(0);
             std::memcpy(static_cast<std::byte*>(block.created->getView()) + 8200, &shown[0], 4);
             for (std::size_t s = 0; s < 3; ++s) {
                 input.constant({inputs[s]});
                 run(*led, slice(64, 48000));
                 EXPECT_EQ(valueAt<float>(block.read(8200, 4), 0), shown[s]) << s;
             }
             led->deactivate();
             EXPECT_EQ(valueAt<float>(block.read(8200, 4), 0), 0.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh block. All use the same name, so the block has to be gone before
        // the next case creates its own, which the loop scope sees to.
        MeterBlock block;
        c.scenario(block);
    }
}

// Switching on and moving the record through the helper: should-be-updated goes on as message 0,
// the offset as message 2; -1 stops all writes and a record past the end of the mapping is not
// written at all; a record the helper drops reaches nothing.
TEST(AnalysisNodes, HelperMessagesReachTheNode)
{
    MeterBlock block;
    // The pattern 0xAB marks bytes that nobody has written.
    block.fill(0xAB);
    auto* helper = new EngineSharedMemoryHelperNode(nullptr, -1, false);
    VuMeterNode vu(AnalysisNodeSetup{.helper = helper}, 1);
    vu.setMeterMemory(&block.meters);
    vu.attach(nullptr);
    AudioSource input(64, 1);
    input.constant({0.5f});
    vu.connectInport(0, &input.port);
    // An input is connected, yet there is no routine: the node has none while should-be-updated is
    // false.
    EXPECT_TRUE(vu.processFunction().isNone());
    EXPECT_EQ(vu.inportKind(0), PortKind::audioMono);

    // The message goes to the helper, not to the meter, so a routine appearing below proves that
    // it was forwarded.
    helper->applyAttribute(core::line::engine_analysis_helper::message::shouldBeUpdatedByEngine,
                           boolArgument(true).get());
    ASSERT_FALSE(vu.processFunction().isNone());
    EXPECT_TRUE(vu.shouldBeUpdated());
    struct Step
    {
        std::int32_t offset;
        std::int64_t writtenAt; // -1: nothing written anywhere
    };
    // The second step leaves 20 bytes before the end of the mapping, too few for the record; not
    // even the part that would fit may be written. The last two steps show that writing resumes
    // once the offset is usable again.
    const Step steps[] = {{-1, -1}, {std::int32_t(MeterBlock::size) - 20, -1}, {40, 40}, {400, 400}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.offset);
        block.fill(0xAB);
        helper->applyAttribute(core::line::engine_shared_memory_helper::message::offsetIntoSharedMemory,
                               intArgument(step.offset).get());
        EXPECT_EQ(vu.recordOffset(), step.offset);
        run(vu, slice(64, 48000));
        if (step.writtenAt < 0) {
            // The whole block is compared, so a write at any wrong place is found, not only one
            // near the offset.
            const auto all = block.read(0, MeterBlock::size);
            for (std::size_t i = 0; i < all.size(); ++i)
                ASSERT_EQ(all[i], std::byte{0xAB}) << "byte " << i;
        } else {
            EXPECT_FLOAT_EQ(block.at<float>(step.writtenAt), 0.5f);
            // The four bytes just before the record must keep the pattern, which catches a record
            // that starts too early.
            EXPECT_EQ(block.at<std::uint32_t>(step.writtenAt - 4), 0xABABABABu);
        }
    }
    // A record of the wrong type is dropped by the helper and goes no further.
    helper->applyAttribute(core::line::engine_analysis_helper::message::shouldBeUpdatedByEngine,
                           intArgument(0).get());
    helper->applyAttribute(core::line::engine_shared_memory_helper::message::offsetIntoSharedMemory,
                           boolArgument(false).get());
    EXPECT_TRUE(helper->shouldBeUpdated());
    // 400 is the offset of the last step, so helper and node both still hold what they had before
    // the dropped messages.
    EXPECT_EQ(helper->offset(), 400);
    EXPECT_TRUE(vu.shouldBeUpdated());
    EXPECT_EQ(vu.recordOffset(), 400);
    helper->applyAttribute(core::line::engine_analysis_helper::message::shouldBeUpdatedByEngine,
                           boolArgument(false).get());
    EXPECT_TRUE(vu.processFunction().isNone());
}

// Deactivation and resets leave each record at rest: the VU meter zeroes its values and raises a
// negative peak hold to 0; the value LED writes its rest value, the int observer and the note LED 0;
// the note observer keeps its record.
TEST(AnalysisNodes, DeactivationWritesTheRestingRecords)
{
    MeterBlock block;
    block.fill(0xFF); // every float a NaN, every int -1
    // The records do not overlap, and no slice is run in this test: what the block holds
    // afterwards comes from outside the processing routines.
    auto vu = switchedOn<VuMeterNode>(block, 0, 2);
    auto gain = switchedOn<ValueLedAtomNode>(block, 100, 1.0f);
    auto value = switchedOn<IntObserverAtomNode>(block, 104);
    auto notes = switchedOn<NoteLedAtomNode>(block, 108);
    auto observer = switchedOn<NoteObserverAtomNode>(block, 200);
    for (ComponentNode* node : std::initializer_list<ComponentNode*>{vu.get(), gain.get(), value.get(),
                                                                     notes.get(), observer.get()})
        node->deactivate();
    // These 112 bytes cover the first four records; the note observer's at 200 is checked apart.
    const auto record = block.read(0, 112);
    for (std::size_t at = 0; at < 16; at += 4)
        EXPECT_EQ(valueAt<float>(record, at), 0.0f) << at;
    EXPECT_EQ(valueAt<std::int32_t>(record, 16), 0);
    EXPECT_EQ(valueAt<float>(record, 20), 0.0f); // a peak hold that is not a number reads 0 too
    EXPECT_EQ(valueAt<float>(record, 100), 1.0f);
    EXPECT_EQ(valueAt<std::int32_t>(record, 104), 0);
    EXPECT_EQ(valueAt<std::int32_t>(record, 108), 0);
    // All bits still set means that deactivation left the note observer's record as it was.
    EXPECT_EQ(block.at<std::uint64_t>(200), ~std::uint64_t(0));

    block.fill(0);
    // A negative peak hold is planted at offset 20 to show that resetState raises it to 0 without
    // a slice being run.
    const float negative = -3.0f;
    std::memcpy(static_cast<std::byte*>(block.created->getView()) + 20, &negative, 4);
    vu->resetState();
    EXPECT_EQ(block.at<float>(20), 0.0f);
}

// Keep running when silent cleared: the meter stops once its record is silent and starts again on
// the next option, connection or activation.
TEST(AnalysisNodes, SilentVuMeterStopsAndWakes)
{
    MeterBlock block;
    auto vu = switchedOn<VuMeterNode>(block, 0, 2);
    AudioSource input(64, 2);
    // The second channel is not quite zero, but 1e-7 lies below the 1.5259e-5 under which a peak
    // reads 0, so the meter still counts the record as silent.
    input.constant({0.0f, 1e-7f});
    vu->connectInport(0, &input.port);
    vu->setOption(VuMeterNode::keepRunningWhenSilentOption, false);
    // One slice is enough to stop, since no earlier peak has to fall first.
    run(*vu, slice(64, 48000));
    EXPECT_TRUE(vu->processFunction().isNone());
    // Each round starts from the stopped meter that the round before left behind. The first one
    // sets the option to the value it already has, and even that wakes the meter.
    for (const auto& wake : std::initializer_list<std::function<void()>>{
             [&] { vu->setOption(VuMeterNode::keepRunningWhenSilentOption, false); },
             [&] { vu->connectInport(0, &input.port); }, [&] { vu->activate(); }}) {
        wake();
        EXPECT_FALSE(vu->processFunction().isNone());
        run(*vu, slice(64, 48000));
        EXPECT_TRUE(vu->processFunction().isNone());
    }
}

// A thousand slices of every meter kind, with their records written, allocate nothing.
TEST(AnalysisNodes, SlicesAllocateNothing)
{
    // The offsets keep the records apart: the two tables of the scope reach 10820 bytes past 64,
    // which is below the observer's 12000.
    MeterBlock block;
    auto vu = switchedOn<VuMeterNode>(block, 0, 2);
    auto mono = switchedOn<VuMeterNode>(block, 32, 1);
    auto scope = switchedOn<OscilloscopeNode>(block, 64, false);
    auto observer = switchedOn<NoteObserverAtomNode>(block, 12000);
    auto noteLed = switchedOn<NoteLedAtomNode>(block, 15000);
    auto triggerLed = switchedOn<TriggerLedAtomNode>(block, 15004);
    auto valueLed = switchedOn<ValueLedAtomNode>(block, 15008, 0.0f);
    auto intObserver = switchedOn<IntObserverAtomNode>(block, 15012);
    Sine stereo;
    AudioSource signal(256, 1);
    signal.fill([](std::int32_t i, std::int32_t) { return float(std::sin(i * 0.1)); });
    NoteSource notes;
    engine::EventOutport triggers(PortKind::trigger, 16);
    IntSource integer(PortKind::intParameter);
    integer.events({{0, 7}});
    vu->connectInport(0, &stereo.source.port);
    mono->connectInport(0, &signal.port);
    scope->connectInport(0, &signal.port);
    scope->connectInport(1, &signal.port);
    scope->connectInport(10, &notes.port);
    observer->connectInport(0, &notes.port);
    noteLed->connectInport(0, &notes.port);
    triggerLed->connectInport(0, &triggers);
    valueLed->connectInport(0, &signal.port);
    intObserver->connectInport(0, &integer.port);
    std::vector<engine::Processable*> nodes = {vu.get(),       mono.get(),       scope.get(),
                                               observer.get(), noteLed.get(),    triggerLed.get(),
                                               valueLed.get(), intObserver.get()};
    // The trap is set only after the nodes, sources and list exist, so their own allocations are
    // not counted.
    AllocationTrap trap;
    for (std::int32_t s = 0; s < 1000; ++s) {
        stereo.next(256);
        // Time, key and the field between them change from slice to slice, so the notes reach
        // every frame of a slice and every key from 0 to 127.
        notes.events({{atFrame(s % 256), s % 2, s % 128, 0.5f, 0, 0, 0, 0}});
        triggers.writable<engine::Event>().clear();
        if (s % 7 == 0)
            triggers.writable<engine::Event>().push({atFrame(3)});
        // The scope's frame is taken every 50 slices, 20 times in all, so that the path which
        // offers a new frame is covered too.
        if (s % 50 == 0)
            block.take(64);
        // Meter updates come every third slice, so slices with and without one are both run. The
        // delay of 300 frames is longer than a slice, so notes have to be held over.
        for (engine::Processable* node : nodes)
            run(*node, slice(256, 48000, s % 3 == 0, 300));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // The 7 in the record shows that the slices did reach the block, so the count of zero is not
    // that of idle nodes.
    EXPECT_EQ(block.at<std::int32_t>(15012), 7);
}

} // namespace
} // namespace kvl::mirror
