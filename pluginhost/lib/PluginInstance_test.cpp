/*
 * Tests a fake plug-in instance against a real host object and a handler that records what it is
 * sent. Most tests turn on the flag bytes in the audio context, one per parameter: the test sets
 * the wanted bit, a parameter change adds the pending bit, and `idle` turns pending bits into
 * notifications and clears them. Other tests cover suppression, channel pointers and string
 * decoding. The last one needs no fixture and checks the memory layout of a context by itself.
 */
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pluginhost;
using namespace pluginhost::testing;
using base::core::SmartPtr;

namespace {

// A host on the test thread (so performAction runs notifications at once), a recording handler and
// one instance with four parameters bound to a heap context.
struct InstanceFixture : ::testing::Test
{
    InstanceFixture()
    {
        // The id 7 comes back in the notifications that the idle test checks.
        instance = SmartPtr<FakePluginInstance>::fromNew(new FakePluginInstance(*host, 7));
        for (int i = 0; i < 4; ++i)
            instance->parameters.push_back(
                {"P" + std::to_string(i), "D" + std::to_string(i), "dB", 0.0f, {}});
        // 64 frames, one input, two outputs and four parameters. The last number matches the
        // parameters added above and the four bytes that `flagBytes` copies.
        instance->setAudioContext(SmartPtr<PluginAudioContext>::fromNew(new FakeAudioContext(64, 1, 2, 4)));
        instance->setHandler(handler.get());
    }
    ~InstanceFixture() override { instance->releaseAudioContext(); }

    // Goes through the current context on each call, so a test sets its flags before it releases
    // or replaces that context.
    std::uint8_t* flags() const { return instance->audioContext()->parameterFlags(); }
    // Pointers do not convert to bytes, so the braces pick the iterator-range constructor and copy
    // four bytes.
    std::vector<std::uint8_t> flagBytes() const { return {flags(), flags() + 4}; }

    // The order of these members matters: the handler's initializer uses `host`, and `instance`,
    // declared last, is let go first, while the handler it was given as a plain pointer still
    // exists.
    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 64));
    SmartPtr<RecordingHandler> handler = SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host));
    SmartPtr<FakePluginInstance> instance;
};

using PluginInstanceBase = InstanceFixture;

TEST_F(PluginInstanceBase, SetParameterMarksOnlyWatchedParametersInRange)
{
    flags()[0] = PluginAudioContext::displayWanted;
    flags()[3] = PluginAudioContext::displayWanted;
    // The valid indices are 0 to 3, so -1 and 4 are the nearest ones outside on either side.
    instance->setParameter(-1, 0.5f);
    instance->setParameter(4, 0.5f); // the count
    instance->setParameter(1, 0.5f); // bit 0 clear
    EXPECT_EQ(flagBytes(), (std::vector<std::uint8_t>{1, 0, 0, 1}));
    instance->setParameter(3, 0.5f);
    // Parameter 3 goes from 1 to 3, wanted plus pending. Parameter 0 is wanted too but was not
    // changed, so it stays at 1.
    EXPECT_EQ(flagBytes(), (std::vector<std::uint8_t>{1, 0, 0, 3}));
}

TEST_F(PluginInstanceBase, IdleSendsOneDisplayNotificationPerPendingBitAndClearsThem)
{
    // Parameter 0 is watched but never changed, so it must be missing from the notifications
    // below.
    flags()[0] = PluginAudioContext::displayWanted;
    flags()[1] = PluginAudioContext::displayWanted;
    // Switched on by the engine: both bits, one update without any change of the plug-in.
    flags()[2] = PluginAudioContext::displayWanted | PluginAudioContext::displayPending;
    instance->setParameter(1, 0.25f);
    instance->idle();

    // Stops the test here on a wrong count, before the loop looks into the notifications.
    ASSERT_EQ(handler->record.notifications.size(), 2u);
    std::vector<std::int32_t> indices;
    for (const auto& sent : handler->record.notifications) {
        auto& display = static_cast<UpdateParameterDisplayNotification&>(*sent);
        EXPECT_EQ(display.getNotificationType(), PluginHostNotification::updateParameterDisplay);
        EXPECT_EQ(display.instanceId(), 7);
        EXPECT_EQ(display.name().toUtf8(), "P" + std::to_string(display.parameterIndex()));
        EXPECT_EQ(display.display().toUtf8(), "D" + std::to_string(display.parameterIndex()));
        indices.push_back(display.parameterIndex());
    }
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 2}));
    // Only the pending bit is cleared. The wanted bit stays, so a later change would be reported
    // again.
    EXPECT_EQ(flagBytes(), (std::vector<std::uint8_t>{1, 1, 1, 0}));

    // With no change in between, a second `idle` adds nothing and the total stays at two.
    instance->idle();
    EXPECT_EQ(handler->record.notifications.size(), 2u);
}

TEST_F(PluginInstanceBase, IdleWithoutAudioContextSendsNothing)
{
    // Both bits are set, so with a context this parameter would be reported; only the missing
    // context can keep `idle` silent. The fixture's destructor then releases once more, so a
    // repeated release has to be harmless.
    flags()[0] = PluginAudioContext::displayWanted | PluginAudioContext::displayPending;
    instance->releaseAudioContext();
    instance->idle();
    EXPECT_TRUE(handler->record.events.empty());
}

TEST_F(PluginInstanceBase, NotificationOperationsSendOneEachWithAHandler)
{
    flags()[2] = PluginAudioContext::displayWanted;
    instance->sendUpdateParameter(2, 0.75f);
    instance->sendBeginEditParameter(2);
    instance->sendEndEditParameter(2);
    instance->sendUpdateAllParameters();

    // The numbers are notification types. Begin and end share type 3 and differ only in `begin()`,
    // which is checked below.
    EXPECT_EQ(handler->record.events, (std::vector<std::string>{"notification:0", "notification:3",
                                                                "notification:3", "notification:2"}));
    const auto& update = static_cast<UpdateParameterNotification&>(*handler->record.notifications[0]);
    EXPECT_EQ(update.parameterIndex(), 2);
    EXPECT_EQ(update.value(), 0.75f);
    EXPECT_TRUE(static_cast<BeginOrEndEditParameterNotification&>(*handler->record.notifications[1]).begin());
    EXPECT_FALSE(
        static_cast<BeginOrEndEditParameterNotification&>(*handler->record.notifications[2]).begin());
    // The all-parameters state is built when the notification runs.
    const auto& all = static_cast<UpdateAllParametersNotification&>(*handler->record.notifications[3]);
    ASSERT_TRUE(all.state());
    EXPECT_EQ(all.state()->parameters.size(), 4u);
    EXPECT_TRUE(instance->allParametersRaised());
    // The moved parameter's display is pending.
    EXPECT_EQ(flags()[2], 3);
}

TEST_F(PluginInstanceBase, SuppressedOrHandlerlessInstancesSendAndMarkNothing)
{
    struct Case
    {
        const char* name;
        bool suppressed;
        bool withHandler;
        // Whether the all-parameters mark is set afterwards. Suppression leaves it unset, while a
        // missing handler does not prevent it, although nothing is sent in either case.
        bool raisesAllParameters;
    };
    for (const Case& c : {Case{"suppressed", true, true, false}, Case{"no handler", false, false, true}}) {
        SCOPED_TRACE(c.name);
        // Both cases run on one fixture, so the record, the mark and the flag byte are reset each
        // time.
        handler->record = {};
        instance->setAllParametersRaised(false);
        flags()[1] = PluginAudioContext::displayWanted;
        instance->setNotificationsSuppressed(c.suppressed);
        instance->setHandler(c.withHandler ? handler.get() : nullptr);

        instance->sendUpdateParameter(1, 1.0f);
        instance->sendBeginEditParameter(1);
        instance->sendEndEditParameter(1);
        instance->sendUpdateAllParameters();

        EXPECT_TRUE(handler->record.events.empty());
        // Still only the wanted bit: `sendUpdateParameter` adds the pending bit in neither case.
        EXPECT_EQ(flags()[1], PluginAudioContext::displayWanted);
        EXPECT_EQ(instance->allParametersRaised(), c.raisesAllParameters);
    }
}

TEST_F(PluginInstanceBase, AudioContextGivesChannelPointersAtTheStride)
{
    // Refers to the first context, so it is used only until that one is replaced; the later checks
    // ask the instance again.
    const auto& context = *instance->audioContext();
    EXPECT_EQ(instance->inputChannelCount(), 1);
    EXPECT_EQ(instance->inputChannels()[0], context.inputs());
    ASSERT_EQ(instance->outputChannelCount(), 2);
    // The second channel starts one stride after the first, and 64 frames give a stride of 64.
    EXPECT_EQ(instance->outputChannels()[1], context.outputs() + 64);
    EXPECT_EQ(instance->timeInformation(), context.timeInformation());

    // A second context replaces the first; no inputs leave no input array; 1023 frames take a
    // stride of 1024.
    instance->setAudioContext(SmartPtr<PluginAudioContext>::fromNew(new FakeAudioContext(1023, 0, 1, 0)));
    EXPECT_EQ(instance->inputChannelCount(), 0);
    EXPECT_EQ(instance->inputChannels(), nullptr);
    EXPECT_EQ(instance->audioContext()->channelStride(), 1024);
    EXPECT_EQ(instance->outputChannels()[0], instance->audioContext()->outputs());
}

TEST_F(PluginInstanceBase, StringAccessorsDecodeUpToTheFirstZeroByte)
{
    instance->parameters[0].name = "";
    // The literal is split because a hex escape takes in every hex digit that follows, and the
    // letter e is one.
    instance->parameters[1].name = "Gr\xc3\xb6\xc3\x9f"
                                   "e";
    // 300 characters are more than the 256-byte name buffer holds, so no room is left for a
    // terminator.
    instance->programs = {std::string(300, 'x')};
    EXPECT_TRUE(instance->parameterNameString(0).isEmpty());
    EXPECT_EQ(instance->parameterNameString(1).toUtf8(), "Gr\xc3\xb6\xc3\x9f"
                                                         "e");
    EXPECT_EQ(instance->parameterLabelString(1).toUtf8(), "dB");
    // A plug-in that fills the whole buffer without a terminator gives the buffer's 256 bytes.
    EXPECT_EQ(instance->programNameString(0).length(), PluginInstance::nameBufferSize);
}

TEST(PluginAudioContextLayout, BlockOfTheWorkedExample)
{
    FakeAudioContext context(1024, 2, 2, 100);
    // 16 + 96 + 16 + 8192 + 16 + 8192 + 16 + 16 + 18688 + 16 + 16 + 18688 + 16 + 16 + 299008 + 16 + 112 + 16
    EXPECT_EQ(context.blockSize(), 353152u);
    // The first three terms of the sum, 16 + 96 + 16, put the inputs at offset 128.
    EXPECT_EQ(context.inputs(), reinterpret_cast<float*>(context.block() + 128));
    // Counted from the end: 100 flag bytes take 112, the next multiple of 16, and 16 more bytes
    // follow, which gives offset 353024.
    EXPECT_EQ(context.parameterFlags(), context.block() + context.blockSize() - 16 - 112);
    // Every guard must already hold its fill byte once the context is constructed; the first wrong
    // byte ends the test.
    for (std::uint8_t* guard : context.guards())
        for (int i = 0; i < PluginAudioContext::guardSize; ++i)
            ASSERT_EQ(guard[i], PluginAudioContext::guardByte);
}

} // namespace
