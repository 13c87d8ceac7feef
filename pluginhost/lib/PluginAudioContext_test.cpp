#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/testsupport/HalvingInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pluginhost {
namespace {

using base::core::SmartPtr;
using testing::FakeAudioContext;
using testing::HalvingInstance;

struct Layout
{
    std::int32_t frames, inputs, outputs, parameters;
    std::int32_t stride;
    std::uint64_t total;
    // Byte offsets of the time record, inputs, outputs, the three count words, the three record
    // areas, the flags and the eight guard pairs.
    std::vector<std::ptrdiff_t> offsets;
};

std::vector<std::ptrdiff_t> offsetsOf(const PluginAudioContext& c)
{
    const std::uint8_t* b = c.block();
    std::vector<std::ptrdiff_t> out = {c.timeInformation() - b,
                                       reinterpret_cast<const std::uint8_t*>(c.inputs()) - b,
                                       reinterpret_cast<const std::uint8_t*>(c.outputs()) - b,
                                       c.eventInCount() - b,
                                       c.eventInRecords() - b,
                                       c.eventOutCount() - b,
                                       c.eventOutRecords() - b,
                                       c.parameterChangeCount() - b,
                                       c.parameterChangeRecords() - b,
                                       c.parameterFlags() - b};
    for (const std::uint8_t* guard : c.guards())
        out.push_back(guard - b);
    return out;
}

// The same offsets in both word sizes: the block holds no pointer and no platform-sized field.
TEST(PluginAudioContextLayout, RegionsFollowEachOtherOn16ByteBoundaries)
{
    const Layout cases[] = {
        // The worked example: 1024 frames, 2 in, 2 out, 100 parameters.
        {1024,
         2,
         2,
         100,
         1024,
         353152,
         {16, 128, 8336, 16544, 16560, 35264, 35280, 53984, 54000, 353024, 0, 112, 8320, 16528, 35248, 53968,
          353008, 353136}},
        // No inputs: the input area is empty and starts where guard pair 2 lies. No parameters:
        // the flag area is empty too.
        {1024,
         0,
         2,
         0,
         1024,
         344848,
         {16, 128, 144, 8352, 8368, 27072, 27088, 45792, 45808, 344832, 0, 112, 128, 8336, 27056, 45776,
          344816, 344832}},
        // 1023 frames round up to a stride of 1024: 4096 bytes per channel.
        {1023,
         1,
         1,
         3,
         1024,
         344864,
         {16, 128, 4240, 8352, 8368, 27072, 27088, 45792, 45808, 344832, 0, 112, 4224, 8336, 27056, 45776,
          344816, 344848}},
    };
    for (const Layout& expected : cases) {
        SCOPED_TRACE(::testing::Message()
                     << expected.frames << " frames, " << expected.inputs << " in, " << expected.outputs
                     << " out, " << expected.parameters << " parameters");
        FakeAudioContext context(expected.frames, expected.inputs, expected.outputs, expected.parameters);
        EXPECT_EQ(context.channelStride(), expected.stride);
        EXPECT_EQ(context.blockSize(), expected.total);
        EXPECT_EQ(PluginAudioContext::blockSizeFor(expected.stride, expected.inputs, expected.outputs,
                                                   expected.parameters),
                  expected.total);
        EXPECT_EQ(offsetsOf(context), expected.offsets);
    }
}

struct LocalContextFixture : ::testing::Test
{
    LocalContextFixture()
    {
        instance = SmartPtr<HalvingInstance>::fromNew(new HalvingInstance(*host, 1));
        instance->parameters.resize(5);
        context = SmartPtr<LocalPluginAudioContext>::fromNew(new LocalPluginAudioContext(*instance));
        instance->setAudioContext(context);
    }
    // Breaks the instance-context cycle as the destroy request does.
    ~LocalContextFixture() override { instance->releaseAudioContext(); }

    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 100));
    SmartPtr<HalvingInstance> instance;
    SmartPtr<LocalPluginAudioContext> context;
};

using LocalPluginAudioContextTest = LocalContextFixture;

TEST_F(LocalPluginAudioContextTest, NewBlockIsZeroExceptTheGuardBytes)
{
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(context->block()) % 16, 0u);
    EXPECT_EQ(context->frameCapacity(), 100);
    EXPECT_EQ(context->blockSize(), PluginAudioContext::blockSizeFor(100, 1, 2, 5));
    std::vector<bool> guardByte(std::size_t(context->blockSize()), false);
    for (const std::uint8_t* guard : context->guards())
        for (std::int32_t i = 0; i < PluginAudioContext::guardSize; ++i)
            guardByte[std::size_t(guard - context->block() + i)] = true;
    std::size_t guards = 0;
    for (std::size_t i = 0; i < guardByte.size(); ++i) {
        ASSERT_EQ(context->block()[i], guardByte[i] ? 0xBB : 0) << "byte " << i;
        guards += guardByte[i];
    }
    EXPECT_EQ(guards, 128u);
}

TEST_F(LocalPluginAudioContextTest, CallsGoStraightToTheInstance)
{
    for (std::int32_t f = 0; f < 100; ++f)
        context->inputs()[f] = float(f) - 50.0f;
    context->startProcessing();
    EXPECT_EQ(context->process(100, true, true), PluginInstance::active);
    context->stopProcessing();
    EXPECT_EQ(instance->started, 1);
    EXPECT_EQ(instance->processed, 1);
    EXPECT_EQ(instance->stopped, 1);
    const float* right = context->outputs() + context->channelStride();
    for (std::int32_t f = 0; f < 100; ++f)
        ASSERT_EQ(right[f], (float(f) - 50.0f) * 0.5f);
}

TEST_F(LocalPluginAudioContextTest, IncomingEventsStopAtTheCapacity)
{
    for (std::int32_t i = 0; i < PluginAudioContext::eventCapacity; ++i)
        ASSERT_TRUE(context->appendEventIn(std::uint16_t(i % 100), 0x90, std::uint8_t(i % 128), 100));
    EXPECT_FALSE(context->appendEventIn(0, 0x80, 1, 0));
    EXPECT_EQ(context->eventInUsed(), 256);
    const PluginAudioContext::MidiRecord last = context->eventIn(255);
    EXPECT_EQ(last.kind, 0);
    EXPECT_EQ(last.frame, 55);
    EXPECT_EQ(last.status, 0x90);
    EXPECT_EQ(last.data1, 127);
    EXPECT_EQ(last.data2, 100);
    // Record n sits 73 bytes after record n - 1, unaligned; the record after the last stays untouched.
    EXPECT_EQ(context->eventInRecords()[73 * 255 + 9], 0x90);
    EXPECT_EQ(context->guards()[4][0], 0xBB);
    context->clearCounts();
    EXPECT_EQ(context->eventInUsed(), 0);
}

// Whatever count another process or a plug-in leaves in a count word, a reader stays inside the area.
TEST_F(LocalPluginAudioContextTest, WildCountWordsAreReadBackWithinTheirCapacity)
{
    const struct
    {
        std::int32_t written, events, changes;
    } cases[] = {{-7, 0, 0}, {INT32_MIN, 0, 0}, {300, 256, 300}, {1 << 30, 256, 4096}};
    for (const auto& c : cases) {
        std::memcpy(context->eventInCount(), &c.written, 4);
        std::memcpy(context->eventOutCount(), &c.written, 4);
        std::memcpy(context->parameterChangeCount(), &c.written, 4);
        EXPECT_EQ(context->eventInUsed(), c.events) << c.written;
        EXPECT_EQ(context->eventOutUsed(), c.events) << c.written;
        EXPECT_EQ(context->parameterChangesUsed(), c.changes) << c.written;
    }
    // An append after a wild count neither writes past the area nor wraps.
    EXPECT_FALSE(context->appendEventIn(0, 0x90, 60, 100));
    EXPECT_EQ(context->guards()[4][0], 0xBB);
}

} // namespace
} // namespace pluginhost
