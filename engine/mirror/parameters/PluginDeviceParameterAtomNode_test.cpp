#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceParameterAtomLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/ParameterTestSupport.h"
#include "pluginhost/lib/LocalPluginAudioContext.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Its own namespace: the folder's test sources share one translation unit.
namespace kvl::mirror::plugin_parameter_node_test {
namespace {

using base::core::SmartPtr;
using parameter_tests::Bench;
using parameter_tests::FakeMapping;
using parameter_tests::send;
using pluginhost::PluginAudioContext;

constexpr std::int32_t pluginValueMessage = core::line::plugin_device_parameter_atom::message::pluginValue;

// A heap context whose plug-in does nothing: the test reads what the engine wrote.
class QuietContext final : public PluginAudioContext
{
public:
    explicit QuietContext(std::int32_t parameters) : PluginAudioContext(1024, 2, 2, parameters)
    {
        layOutBuffers();
        std::memset(block(), 0, blockSize());
        writeGuards();
    }
    ~QuietContext() override { ::operator delete(memory_, std::align_val_t(16)); }
    std::uint8_t* allocate(std::uint64_t size) override
    {
        memory_ = ::operator new(size, std::align_val_t(16));
        return static_cast<std::uint8_t*>(memory_);
    }
    void startProcessing() override {}
    std::int32_t process(std::int32_t, bool, bool) override { return 1; }
    void stopProcessing() override {}

    struct Change
    {
        float value;
        std::int16_t index;
        std::int16_t zero;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes() const
    {
        std::vector<Change> all(static_cast<std::size_t>(parameterChangesUsed()));
        for (std::size_t i = 0; i < all.size(); ++i)
            std::memcpy(&all[i], parameterChangeRecords() + 8 * i, 8);
        return all;
    }
    void fillChangeArea()
    {
        while (appendParameterChange(0.0f, 99)) {
        }
    }

private:
    void* memory_ = nullptr;
};

// A contents node with a quiet instance and one parameter node at index 2.
struct ParameterFixture : ::testing::Test
{
    ParameterFixture()
    {
        contents.syncInstance(nullptr, context, false);
        contents.attach(&parent);
    }
    PluginDeviceParameterAtomNode& make(double guiValue, double pluginValue, bool observed = false,
                                        bool canBeAutomated = true)
    {
        ValueAtomSetup setup = bench.setup(16, observed);
        auto& node = bench.adopt(
            std::make_unique<PluginDeviceParameterAtomNode>(setup, guiValue, pluginValue, canBeAutomated));
        // The contents own their parameter nodes: the bench lets go of it.
        bench.node_.release();
        for (std::int32_t i = 0; i < 2; ++i)
            contents.childInserted(0, new FillerNode, i);
        contents.childInserted(0, &node, 2);
        return node;
    }
    // One slice of the contents node; the changes the plug-in got in it.
    std::vector<QuietContext::Change> slice()
    {
        if (!contents.processFunction().isNone())
            contents.processFunction()(parameter_tests::contextOf(32));
        return context->changes();
    }

    // A parameter without a node of its own kind (an index to keep the tested one away from 0).
    struct FillerNode final : ComponentNode
    {
        FillerNode() : ComponentNode(nullptr) {}
        const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
        void connectInport(std::int32_t, const engine::Outport*) override {}
    };
    struct Parent final : engine::Processable
    {
        const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
        void connectInport(std::int32_t, const engine::Outport*) override {}
        void applyAttribute(std::int32_t, engine::Arguments*) override {}
    };

    Bench bench;
    SmartPtr<QuietContext> context = SmartPtr<QuietContext>::fromNew(new QuietContext(4));
    Parent parent;
    PluginDeviceContentsNode contents{nullptr, engine::ProcessingFormat{44100, 1024},
                                      PluginDeviceContentsNode::Settings{.autoSuspend = 0}, nullptr};
};

using PluginParameterNode = ParameterFixture;

engine::Arguments* valueArguments(double value, bool flag)
{
    auto* arguments = new engine::Arguments;
    arguments->appendDouble(value);
    arguments->appendBool(flag);
    return arguments;
}

engine::Arguments* doubleArgument(double value)
{
    auto* arguments = new engine::Arguments;
    arguments->appendDouble(value);
    return arguments;
}

// The first pass sends the document's value when it differs from the plug-in's, then the node
// goes idle; the application's next value wakes it and goes out once; a value the plug-in reported
// itself (951, then message 2) is not sent back.
TEST_F(PluginParameterNode, ChangesReachThePluginOnceAndReportsAreNotSentBack)
{
    auto& node = make(0.25, 0.5);
    EXPECT_EQ(slice(), (std::vector<QuietContext::Change>{{0.25f, 2, 0}}));
    EXPECT_TRUE(node.processFunction().isNone());
    EXPECT_TRUE(slice().empty());

    send(node, core::line::value_atom::message::value, valueArguments(0.75, false));
    EXPECT_EQ(slice(), (std::vector<QuietContext::Change>{{0.75f, 2, 0}}));
    EXPECT_TRUE(slice().empty());

    send(node, pluginValueMessage, doubleArgument(0.125));
    send(node, core::line::value_atom::message::value, valueArguments(0.125, true));
    EXPECT_TRUE(slice().empty());
    EXPECT_DOUBLE_EQ(node.pluginValue(), 0.125);
}

// The effective value plus amount × source goes out whenever the sum changes, limited to 0..1 (a
// NaN sum as 0); an unchanged sum sends nothing, and a modulated node keeps running.
TEST_F(PluginParameterNode, ModulationSendsOnlyChangedSumsWithinTheUnitRange)
{
    auto& node = make(0.5, 0.5);
    FakeMapping mapping(0.5f);
    node.childInserted(0, &mapping, 0);
    struct Step
    {
        float source;
        std::vector<QuietContext::Change> sent;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Step> steps = {
        {0.0f, {}}, {0.5f, {{0.75f, 2, 0}}}, {0.5f, {}}, {4.0f, {{1.0f, 2, 0}}},
        {3.0f, {}}, {-2.0f, {{0.0f, 2, 0}}}, {nan, {}},  {-0.5f, {{0.25f, 2, 0}}},
    };
    for (const Step& step : steps) {
        mapping.setSource(step.source);
        EXPECT_EQ(slice(), step.sent) << "source " << step.source;
        EXPECT_FALSE(node.processFunction().isNone());
    }
    node.childRemoved(0, &mapping, 0);
    EXPECT_EQ(slice(), (std::vector<QuietContext::Change>{{0.5f, 2, 0}}));
    EXPECT_TRUE(node.processFunction().isNone());
}

// A change that finds the change area full stays due: the node keeps running, the plug-in's value
// does not move, and the change goes out with the next slice that has room.
TEST_F(PluginParameterNode, AChangeThatFindsTheAreaFullWaitsForTheNextSlice)
{
    auto& node = make(0.5, 0.5);
    send(node, core::line::value_atom::message::value, valueArguments(0.9, false));
    context->fillChangeArea();
    node.processFunction()(parameter_tests::contextOf(32));
    EXPECT_DOUBLE_EQ(node.pluginValue(), 0.5);
    EXPECT_FALSE(node.processFunction().isNone());

    context->clearCounts();
    node.processFunction()(parameter_tests::contextOf(32));
    EXPECT_EQ(context->changes(), (std::vector<QuietContext::Change>{{0.9f, 2, 0}}));
    EXPECT_DOUBLE_EQ(node.pluginValue(), 0.9);
    EXPECT_TRUE(node.processFunction().isNone());
}

// Mode 1 records when the parameter can be automated; mode 2 (a plug-in's own report, a preset)
// and the initial value never do, nor anything once message 10 says it cannot be automated.
TEST_F(PluginParameterNode, OnlyTheApplicationsAutomatableChangesAreRecorded)
{
    auto& node = make(0.5, 0.5);
    send(node, core::line::value_atom::message::value, valueArguments(0.25, true));
    EXPECT_TRUE(bench.recorder.points.empty());
    send(node, core::line::value_atom::message::value, valueArguments(0.75, false));
    ASSERT_EQ(bench.recorder.points.size(), 1u);
    EXPECT_DOUBLE_EQ(bench.recorder.points[0].value, 0.75);
    EXPECT_DOUBLE_EQ(bench.recorder.points[0].previousValue, 0.25);

    auto* no = new engine::Arguments;
    no->appendBool(false);
    send(node, core::line::plugin_device_parameter_atom::message::canBeAutomated, no);
    send(node, core::line::value_atom::message::value, valueArguments(0.5, false));
    EXPECT_EQ(bench.recorder.points.size(), 1u);
}

// An observed node writes both display bits of its index and publishes every pass; message 18
// after the helper stops observing clears the bits and lets the node go idle.
TEST_F(PluginParameterNode, ObservationSetsTheDisplayBitsAndPublishesTheValue)
{
    auto& node = make(0.5, 0.5, true);
    constexpr std::uint8_t both = PluginAudioContext::displayWanted | PluginAudioContext::displayPending;
    EXPECT_EQ(context->parameterFlags()[2], both);
    EXPECT_EQ(context->parameterFlags()[0], 0);
    slice();
    EXPECT_DOUBLE_EQ(bench.meters.at<double>(16), 0.5);
    EXPECT_FALSE(node.processFunction().isNone());

    auto* off = new engine::Arguments;
    off->appendBool(false);
    std::unique_ptr<engine::Arguments> owned(off);
    node.sharedMemoryHelper()->applyAttribute(
        core::line::engine_analysis_helper::message::shouldBeUpdatedByEngine, off);
    EXPECT_EQ(context->parameterFlags()[2], 0);
    slice();
    EXPECT_TRUE(node.processFunction().isNone());
}

// More parameters than the contents node's first room, inserted through the command queue: the
// batch brings the larger lists ahead of the inserts, so applying it allocates nothing, and every
// parameter node runs.
TEST(PluginParameterRoom, EveryParameterRunsPastTheFirstRoom)
{
    constexpr std::int32_t count = PluginDeviceContentsNode::parameterRoom + 44;
    Bench bench;
    EngineCommandQueue queue;
    auto context = SmartPtr<QuietContext>::fromNew(new QuietContext(count));
    PluginDeviceContentsNode contents{nullptr, engine::ProcessingFormat{44100, 1024},
                                      PluginDeviceContentsNode::Settings{.autoSuspend = 0}, nullptr};
    ParameterFixture::Parent parent;
    contents.attach(&parent);
    contents.syncInstance(nullptr, context, false);
    for (std::int32_t i = 0; i < count; ++i) {
        ValueAtomSetup setup = bench.setup(-1);
        auto& node = bench.adopt(std::make_unique<PluginDeviceParameterAtomNode>(setup, 0.25, 0.5, true));
        bench.node_.release();
        queue.postChildInserted(&contents, 0, &node, i);
    }
    queue.commitBatch();
    {
        engine::testsupport::AllocationTrap trap;
        queue.drainBatches();
        contents.processFunction()(parameter_tests::contextOf(32));
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    ASSERT_EQ(contents.parameterCount(), count);
    EXPECT_EQ(context->parameterChangesUsed(), count);
    EXPECT_EQ(context->changes().back(), (QuietContext::Change{0.25f, std::int16_t(count - 1), 0}));
    queue.drainBatches();
    queue.runModelActions();
}

// The gain test plug-in hosted in process: parameter 0 at 0.25 halves the input, and 1,000 slices
// of a moving modulation allocate nothing.
TEST(PluginParameterHosted, AParameterChangeReachesTheGainPluginWithoutAllocating)
{
    auto host = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, 32));
    SmartPtr<pluginhost::PluginInstance> instance =
        host->createVst2Instance(1, TENVOL_TESTPLUGIN_DIR "/tvt-gain.so", 0);
    auto context = SmartPtr<pluginhost::LocalPluginAudioContext>::fromNew(
        new pluginhost::LocalPluginAudioContext(*instance));
    instance->setAudioContext(context);
    instance->resume();
    {
        Bench bench;
        PluginDeviceContentsNode contents{nullptr, engine::ProcessingFormat{44100, 1024},
                                          PluginDeviceContentsNode::Settings{.autoSuspend = 0}, nullptr};
        ParameterFixture::Parent parent;
        contents.attach(&parent);
        contents.syncInstance(nullptr, context, false);
        engine::AudioOutport input{1024, 2};
        engine::AudioBuffer* in = input.buffer();
        in->stride = 2;
        for (std::int32_t i = 0; i < 64; ++i)
            in->data()[i] = 0.5f;
        contents.connectInport(0, &input);

        ValueAtomSetup setup = bench.setup(-1);
        auto& node = bench.adopt(std::make_unique<PluginDeviceParameterAtomNode>(setup, 0.25, 0.5, true));
        bench.node_.release();
        contents.childInserted(0, &node, 0);
        const engine::BlockContext slice = parameter_tests::contextOf(32);
        contents.processFunction()(slice);
        const engine::AudioBuffer* out = engine::resolvedAudioBuffer(contents.getOutport(0));
        ASSERT_NE(out, nullptr);
        EXPECT_FLOAT_EQ(out->data()[10], 0.25f);

        FakeMapping mapping(0.5f);
        node.childInserted(0, &mapping, 0);
        engine::testsupport::AllocationTrap trap;
        for (std::int32_t i = 0; i < 1000; ++i) {
            mapping.setSource(float(i % 7) / 7.0f);
            contents.processFunction()(slice);
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
        node.childRemoved(0, &mapping, 0);
        contents.deactivate();
    }
    instance->close();
    instance->releaseAudioContext();
}

} // namespace
} // namespace kvl::mirror::plugin_parameter_node_test
