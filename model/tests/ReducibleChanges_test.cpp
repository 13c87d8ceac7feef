// Engine-side changes of value, trigger and analysis atoms as the application receives them: through
// the protocol client's reduction buffer, where reducible attributes and operations coalesce and
// the others become requests of their own.

#include "EngineTestModel.h"

#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanValueAtom.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/IndexedValueAtom.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/MonitoringRouter.h"
#include "kavel_core/OscilloscopeAtom.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SliceOperation.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/TriggerAtom.h"

#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/PropertyValueChangeRequest.h"
#include "olvest/protocol/values/ProtocolValue.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"

#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::KavelCoreModule;
using olvest::protocol::Request;

// Stands in for the client that the recorder, and in the last test the argument conversion, work
// against. It looks up no objects and has no model, so the tests can only use calls and values
// that need neither.
class Context : public olvest::protocol::ClientOrServer
{
public:
    olvest::core::ModelObject* findObjectById(std::int32_t) override { return nullptr; }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return nullptr; }
    // Answers true for whatever object it is asked about, so no object is to be written out in
    // full inside a request.
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }
};

// "<request class> <member id>" per request, in the order they go out.
void describe(base::core::Object* object, std::vector<std::string>& out)
{
    // A flush may hand back one request or a composite of several. Composites are walked depth
    // first, nested ones too, so the list is flat and keeps the sending order.
    if (auto* composite = dynamic_cast<olvest::protocol::CompositeRequest*>(object)) {
        for (std::int32_t i = 0; i < composite->requestsCount(); ++i)
            describe(composite->requestAt(i), out);
        return;
    }
    // The cast is unchecked: whatever is not a composite must be a ModelObject, since its class
    // name comes from its definition.
    auto* request = static_cast<olvest::core::ModelObject*>(object);
    std::string text = olvest::core::test::text(request->getDefinition()->getName());
    if (auto* change = dynamic_cast<olvest::protocol::PropertyValueChangeRequest*>(object))
        text += " " + std::to_string(change->getPropertyId());
    // Operations also show their argument count, as in "invoke_operation_request 1090 x4". Values
    // are left out of the text, so a test that cares about them has to look at the request or the
    // object itself.
    if (auto* call = dynamic_cast<olvest::protocol::InvokeOperationRequest*>(object))
        text += " " + std::to_string(call->getOperationId()) + " x" + std::to_string(call->argumentCount());
    out.push_back(text);
}

// The atoms of one document, whose engine-side changes go into the buffer as the client wires it.
class ReducibleChanges : public ::testing::Test
{
protected:
    ReducibleChanges()
    {
        olvest::protocol::ProtocolModel::instance();
        current = &recorder;
        // The finder ignores which object asks. Objects that a test body creates later therefore
        // record into the same buffer as the fixture's atoms, without being registered.
        olvest::core::ChangeRecorder::setFinder([](olvest::core::ModelObject*) { return current; });
        const std::initializer_list<olvest::core::ModelObject*> objects{
            indexed.get(), decimal.get(), boolean.get(), trigger.get(), scope.get()};
        // Ids run from 100 (indexed) to 104 (scope) in list order. Tests that make further objects
        // number them from 200 or 300, which keeps ids distinct within a test.
        std::int32_t id = 100;
        for (olvest::core::ModelObject* object : objects)
            object->setObjectId(id++);
    }
    // The body runs before the members are destroyed, so the finder is gone before the recorder it
    // hands out.
    ~ReducibleChanges() override { olvest::core::ChangeRecorder::setFinder(nullptr); }

    // Empties the buffer and describes what would be sent. With nothing pending the buffer returns
    // null and the list is empty, which is how a case states that nothing goes out.
    std::vector<std::string> flush()
    {
        std::vector<std::string> out;
        if (SmartPtr<Request> request = buffer->flush())
            describe(request.get(), out);
        return out;
    }

    // Static because the finder's lambda captures nothing and can reach the recorder only this
    // way.
    static inline olvest::core::ChangeRecorder* current = nullptr;
    olvest::core::Model& model = engineModel(); // installed before the atoms below are made
    Context context;
    SmartPtr<olvest::protocol::ProtocolReductionBuffer> buffer =
        base::core::makeCounted<olvest::protocol::ProtocolReductionBuffer>();
    // Keeps references to the two members above, so buffer and context must stay declared before
    // it.
    olvest::protocol::ReductionBufferRecorder recorder{*buffer, context};
    SmartPtr<kvl::core::IndexedValueAtom> indexed = kvl::core::IndexedValueAtom::newInstance();
    SmartPtr<kvl::core::DecimalValueAtom> decimal = kvl::core::DecimalValueAtom::newInstance();
    SmartPtr<kvl::core::BooleanValueAtom> boolean = kvl::core::BooleanValueAtom::newInstance();
    SmartPtr<kvl::core::TriggerAtom> trigger = kvl::core::TriggerAtom::newInstance();
    SmartPtr<kvl::core::OscilloscopeAtom> scope = kvl::core::OscilloscopeAtom::newInstance();
};

// The cases share one set of atoms, and stored values carry over from case to case. Their order
// matters: the checks after the loop depend on what earlier bursts left behind.
TEST_F(ReducibleChanges, burstsBetweenTwoSendsLeaveWhatTheKindAllows)
{
    KavelCoreModule& core = *KavelCoreModule::get();
    auto& channels = kvl::core::ChannelCount::values;
    struct Case
    {
        const char* what;
        std::function<void()> burst;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"a reducible bool keeps its last value",
         [&] {
             // Each write differs from the one before, so none is dropped as unchanged; the single
             // request comes from coalescing.
             indexed->setIsManualOverride(true);
             indexed->setIsManualOverride(false);
             indexed->setIsManualOverride(true);
         },
         {"bool_value_change_request 1241"}},
        {"writing the stored value sends nothing", [&] { indexed->setHasAutomation(false); }, {}},
        {"the trigger toggle is not reducible: every change goes",
         [&] {
             // Both changes go although the second undoes the first: a receiver that saw only the
             // final false would miss the trigger.
             trigger->setTriggerToggle(true);
             trigger->setTriggerToggle(false);
         },
         {"bool_value_change_request 617", "bool_value_change_request 617"}},
        {"reducible numbers coalesce per object and attribute",
         [&] {
             // Five writes leave three requests: 3 and 4 merge on one attribute, 64 belongs to
             // another attribute of the same object, and 0.25 and 0.5 merge on the other atom.
             core.indexedValueAtomClass->value->setValue(indexed.get(), 3);
             core.indexedValueAtomClass->value->setValue(indexed.get(), 4);
             core.valueAtomClass->automationPlaybackTimeAlignmentDelay->setValue(indexed.get(), 64);
             core.decimalValueAtomClass->value->setValue(decimal.get(), 0.25);
             core.decimalValueAtomClass->value->setValue(decimal.get(), 0.5);
         },
         {"int32_value_change_request 457", "int32_value_change_request 3370",
          "double_value_change_request 712"}},
        {"enumerations are never coalesced",
         [&] {
             core.componentWithChannelCountClass->channelCount->setValue(scope.get(), &channels[2]);
             core.componentWithChannelCountClass->channelCount->setValue(scope.get(), &channels[3]);
         },
         {"enum_value_change_request 607", "enum_value_change_request 607"}},
        {"a reducible operation keeps one queued call with the latest value",
         [&] {
             // Four calls on three atoms leave three requests. The two calls on indexed merge even
             // though a call on decimal lies between them.
             indexed->setValueFromAutomationPlayback(1);
             decimal->setValueFromAutomationPlayback(0.5);
             indexed->setValueFromAutomationPlayback(2);
             boolean->setValueFromAutomationPlayback(true);
         },
         {"invoke_operation_request 1159 x1", "invoke_operation_request 1163 x1",
          "invoke_operation_request 1158 x1"}},
    };
    for (const Case& c : cases) {
        c.burst();
        // Flushing here also clears the buffer for the next case, and a failed expectation lets
        // the remaining cases run.
        EXPECT_EQ(flush(), c.sent) << c.what;
    }
    EXPECT_TRUE(indexed->getIsManualOverride()) << "the recording setters store too";
    // The value is still the 4 written through the attribute. The later playback calls with 1 and
    // 2 were recorded as operations and did not change it.
    EXPECT_EQ(indexed->getValue(), 4);
}

// The recorded setters of read-only members go through the buffer like any recorded change; the
// recorder's stops send a pending extension of the clip first.
TEST_F(ReducibleChanges, recordedSettersAndStopsAfterAPendingExtension)
{
    SmartPtr<kvl::core::RenderingTask> task = kvl::core::RenderingTask::newInstance();
    SmartPtr<kvl::core::SliceOperation> slicing = kvl::core::SliceOperation::newInstance();
    // This local hides the fixture's member of the same name. Recording is unaffected, because the
    // finder goes through current, which still points at the fixture's recorder.
    SmartPtr<kvl::core::TrackRecorder> recorder = kvl::core::TrackRecorder::newInstance();
    task->setObjectId(200);
    slicing->setObjectId(201);
    recorder->setObjectId(202);

    task->setIsCurrentlyRendering(true);
    task->setIsCurrentlyRendering(false);
    slicing->setCanSlice(true);
    slicing->setCanSlice(false);
    slicing->setCanSlice(true);
    EXPECT_EQ(flush(),
              (std::vector<std::string>{"bool_value_change_request 4125", "bool_value_change_request 4125",
                                        "bool_value_change_request 5181"}))
        << "is_currently_rendering is not reducible, can_slice is";

    // A pending extension goes out ahead of the stop; without one the stop goes alone.
    recorder->extendRecordingClip(4.0);
    // The two extensions coalesce into one call with one argument. The first stop pushes it out
    // ahead of itself; by the second stop nothing is pending, so 2183 appears once.
    recorder->extendRecordingClip(5.0);
    recorder->stopRecordingInstrumentClip();
    recorder->stopRecordingAudioClip(1, 6.0, 2.0, 44100);
    EXPECT_EQ(flush(), (std::vector<std::string>{"invoke_operation_request 2183 x1",
                                                 "invoke_operation_request 1086 x0",
                                                 "invoke_operation_request 1090 x4"}));
}

// The router's switches are reducible bools recorded by their setters, never by the application's
// changes; a port's channel count is an enumeration: each recorded write goes, also of the same
// value.
TEST_F(ReducibleChanges, routerSwitchesAndPortChannelCounts)
{
    SmartPtr<kvl::core::MonitoringRouter> router = kvl::core::MonitoringRouter::newInstance();
    SmartPtr<kvl::core::AudioPort> port = kvl::core::AudioPort::newInstance();
    router->setObjectId(300);
    port->setObjectId(301);
    auto& channels = kvl::core::ChannelCount::values;
    const auto* channelCount = KavelCoreModule::get()->signalPortClass->channelCount.get();

    router->applySoloAsCue(true);
    // The empty flush shows that a change applied on the application's behalf is not echoed back
    // to it.
    EXPECT_TRUE(flush().empty());
    // Reverses the true applied above, so this is a real change and not a write of the stored
    // value.
    router->setSoloAsCue(false);
    router->setMonoPreview(true);
    router->setMonoPreview(true);
    // Written after the switches yet sent before them, and twice despite the equal value, because
    // enumeration changes are queued in order and not merged.
    channelCount->setValue(port.get(), &channels[3]);
    channelCount->setValue(port.get(), &channels[3]);
    EXPECT_EQ(flush(),
              (std::vector<std::string>{"enum_value_change_request 372", "enum_value_change_request 372",
                                        "bool_value_change_request 4669", "bool_value_change_request 4670"}))
        << "ordered requests first, then the coalesced attributes";
    EXPECT_FALSE(router->getSoloAsCue());
    // Enumeration values are entries of a static table, so comparing addresses is enough.
    EXPECT_EQ(port->getChannelCount(), &channels[3]);
}

TEST_F(ReducibleChanges, theLastCallsArgumentsAreTheOnesSent)
{
    indexed->setValueFromAutomationPlayback(1);
    indexed->setValueFromAutomationPlayback(7);
    // Holds the request for the rest of the test, since call below is only a borrowed pointer into
    // it. A single pending call comes out as itself, not wrapped in a composite, and the cast
    // relies on that.
    SmartPtr<Request> request = buffer->flush();
    auto* call = dynamic_cast<olvest::protocol::InvokeOperationRequest*>(request.get());
    ASSERT_NE(call, nullptr);
    Context context;
    SmartPtr<base::core::Object> value = call->argumentAt(0)->toValue(context);
    // The 7 is from the second call; a 1 would mean that merging had kept the first call's
    // arguments.
    EXPECT_EQ(olvest::core::test::text(value->toString()), "7");
}

} // namespace
} // namespace model::test
