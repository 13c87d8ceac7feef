/*
 * Tests how recorded changes are merged and ordered before they are sent. Writes made through the
 * attribute definitions reach the recorder by the installed finder, while operation calls are
 * recorded on the buffer directly. A flush then turns what is pending into one request, which
 * describe renders as text for comparison with the expected lines. The fixture owns the buffer,
 * the recorder and a few objects with fixed ids, so an expected line such as
 * "int32_value_change_request 7.20=6" names object 7 and member 20.
 */
#include "olvest/protocol/ProtocolReductionBuffer.h"

#include "olvest/protocol/requests/BoolValueChangeRequest.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DoubleValueChangeRequest.h"
#include "olvest/protocol/requests/EnumValueChangeRequest.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "olvest/protocol/requests/StringValueChangeRequest.h"
#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"
#include "olvest_protocol/Int32ProtocolValue.h"

#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/attributes/UUIDAttributeDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"

#include "base/core/Int32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::protocol {
namespace {

using base::core::SmartPtr;
using core::test::Node;

// The minimum that recording needs: default options, no model, no lookup by id, and every object
// passed by reference.
class Context : public ClientOrServer
{
public:
    core::ModelObject* findObjectById(std::int32_t) override { return nullptr; }
    const core::ReadOptions& getReadOptions() override { return core::defaultReadOptions(); }
    const core::WriteOptions& getWriteOptions() override { return core::defaultWriteOptions(); }
    core::Model* getModel() override { return nullptr; }
    bool passesObjectsByReference(core::ModelObject*) override { return true; }
};

// "<class name> <object id>.<member id>[=<value>]" per request, composites flattened.
void describe(base::core::Object* object, std::vector<std::string>& out)
{
    // A composite adds its own marker line before its elements, so the output shows whether a
    // flush produced one bare request or a group. The early return keeps composites away from the
    // request formatting below.
    if (auto* composite = dynamic_cast<CompositeRequest*>(object)) {
        out.push_back("composite");
        for (std::int32_t i = 0; i < composite->requestsCount(); ++i)
            describe(composite->requestAt(i), out);
        return;
    }
    auto* request = static_cast<core::ModelObject*>(object);
    std::string text = core::test::text(request->getDefinition()->getName());
    if (auto* change = dynamic_cast<PropertyValueChangeRequest*>(object))
        text += " " + std::to_string(change->getObjectId()) + "." + std::to_string(change->getPropertyId());
    // Synchronous calls take this branch too, which is why the extra request prints as
    // "sync_invoke_operation_request 7.91()".
    if (auto* call = dynamic_cast<InvokeOperationRequest*>(object)) {
        text +=
            " " + std::to_string(call->getObjectId()) + "." + std::to_string(call->getOperationId()) + "(";
        // Arguments are cast unchecked and joined without a separator, so a call described here
        // must carry Int32 arguments, and with more than one the text would be ambiguous: 1 and 2
        // would print as "(12)".
        for (std::int32_t i = 0; i < call->argumentCount(); ++i)
            text += std::to_string(static_cast<Int32ProtocolValue*>(call->argumentAt(i))->getValue());
        text += ")";
    }
    // The value branches are independent, and a request that matches none of them keeps only its
    // ids, as the int32 array change does with "10.70". An expectation on such a request checks
    // order and target, not the value.
    if (auto* value = dynamic_cast<Int32ValueChangeRequest*>(object))
        text += "=" + std::to_string(value->getValue());
    if (auto* value = dynamic_cast<BoolValueChangeRequest*>(object))
        text += std::string("=") + (value->getValue() ? "true" : "false");
    // std::to_string prints six decimals, so 0.5 becomes "0.500000".
    if (auto* value = dynamic_cast<DoubleValueChangeRequest*>(object))
        text += "=" + std::to_string(value->getValue());
    if (auto* value = dynamic_cast<StringValueChangeRequest*>(object))
        text += "=" + core::test::text(value->getValue());
    if (auto* value = dynamic_cast<EnumValueChangeRequest*>(object))
        text += "=" + std::to_string(value->getEnumValueId());
    out.push_back(text);
}

std::vector<std::string> describe(const SmartPtr<Request>& request)
{
    std::vector<std::string> out;
    // A null request gives an empty list, which lets a case expect "nothing sent" as {}.
    if (request)
        describe(request.get(), out);
    return out;
}

// A tree of the test module whose engine-side changes go into buffer, as the client wires it.
class ReductionBufferTest : public ::testing::Test
{
protected:
    ReductionBufferTest()
    {
        ProtocolModel::instance();
        // Set before the finder is installed, since the finder returns whatever current holds. The
        // lambda captures nothing, so it can reach the recorder only through this static member.
        current = &recorder;
        core::ChangeRecorder::setFinder([](core::ModelObject*) -> core::ChangeRecorder* { return current; });
        node->setObjectId(7);
        other->setObjectId(8);
        special->setObjectId(9);
        kinds->setObjectId(10);
    }
    // The destructor's body runs before the members are destroyed, so the finder is gone before
    // the recorder and the buffer it was handing out changes to.
    ~ReductionBufferTest() override { core::ChangeRecorder::setFinder(nullptr); }

    // The name must exist and Definition must be the attribute's real class: the lookup result is
    // dereferenced and cast without a check.
    template <class Definition> const Definition& attribute(core::ModelObject* object, const char* name)
    {
        return *static_cast<Definition*>(object->getDefinition()->findAttributeByName(name));
    }
    void setCount(Node* target, std::int32_t value)
    {
        attribute<core::Int32AttributeDefinition>(target, "count").setValue(target, value);
    }

    static inline core::ChangeRecorder* current = nullptr;
    core::test::TestModel test;
    Context context;
    // Declared before the recorder because members are initialized in declaration order, and the
    // recorder's initializer dereferences this pointer.
    SmartPtr<ProtocolReductionBuffer> buffer = base::core::makeCounted<ProtocolReductionBuffer>();
    ReductionBufferRecorder recorder{*buffer, context};
    SmartPtr<Node> node = test.newNode();
    SmartPtr<Node> other = test.newNode();
    SmartPtr<core::test::SpecialNode> special = test.newSpecialNode();
    SmartPtr<core::test::EveryKind> kinds = test.newEveryKind();
};

// Repeated writes of one attribute leave a single request with the last value. A write that
// returns to the starting value does not cancel the pending change: 5, 6, 5 still sends 5.
TEST_F(ReductionBufferTest, CoalescesEachAttributeToItsLastValue)
{
    struct Case
    {
        const char* name;
        std::vector<std::int32_t> writes; // count starts at 5
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"current value, nothing pending", {5}, {}},
        {"one change is sent alone", {6}, {"int32_value_change_request 7.20=6"}},
        {"last of several", {6, 7, 8}, {"int32_value_change_request 7.20=8"}},
        {"back to the start is still sent", {6, 5}, {"int32_value_change_request 7.20=5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned to the field rather than through the definition, so that every case starts from
        // 5 whatever the case before it wrote.
        node->count = 5;
        for (std::int32_t value : c.writes)
            setCount(node.get(), value);
        EXPECT_EQ(describe(buffer->flush()), c.sent);
        // Also keeps the cases independent, as they share one buffer.
        EXPECT_TRUE(buffer->isEmpty());
    }
}

// The recording order below is deliberately different from the expected sending order, so that
// each grouping rule shows in the result.
TEST_F(ReductionBufferTest, FlushSendsOrderedThenCoalescedByTypeThenCallsThenExtra)
{
    core::OperationDefinition reducible({.name = "extend", .id = 90, .reducible = true});
    core::OperationDefinition plain({.name = "stop", .id = 91});

    attribute<core::StringAttributeDefinition>(node.get(), "label").setValue(node.get(), "a");
    attribute<core::DoubleAttributeDefinition>(node.get(), "level").setValue(node.get(), 0.5);
    // Not reducible: each write is its own request, in order, even the one of the current value.
    attribute<core::BoolAttributeDefinition>(special.get(), "trigger").setValue(special.get(), true);
    attribute<core::BoolAttributeDefinition>(special.get(), "trigger").setValue(special.get(), false);
    // Recorded early, yet expected after all value changes, because a reducible call waits in its
    // own group.
    buffer->recordOperationInvocation(node.get(), reducible, {base::core::makeCounted<base::core::Int32>(1)},
                                      context);
    attribute<core::EnumAttributeDefinition>(kinds.get(), "colour").setValue(kinds.get(), &core::test::blue);
    // Object 8 is written before object 7, and the expected list keeps that order within the int32
    // changes.
    setCount(other.get(), 9);
    attribute<core::BoolAttributeDefinition>(node.get(), "enabled").setValue(node.get(), false);
    recorder.recordPointerChange(node.get(), *test.module->nodeClass->childRelationship, other.get());
    // A call that is not reducible keeps its place among the ordered requests, ahead of coalesced
    // changes recorded before it, such as the label and level.
    buffer->recordOperationInvocation(node.get(), plain, {}, context);
    setCount(node.get(), 6);
    // Arrays and UUIDs are never compared with the current value.
    attribute<core::Int32ArrayAttributeDefinition>(kinds.get(), "ints").setValue(kinds.get(), {});
    // Not recorded in the buffer but handed to flush, which puts it behind everything pending.
    auto extra = SyncInvokeOperationRequest::create(node.get(), plain, {}, context);

    // After the composite marker come five ordered requests in recording order. The coalesced
    // changes follow, grouped by type: the int32 array leads although it was written last, and the
    // string closes although it was written first. Then come the reducible call and the extra one.
    EXPECT_EQ(describe(buffer->flush(extra.get())), (std::vector<std::string>{
                                                        "composite",
                                                        "bool_value_change_request 9.32=true",
                                                        "bool_value_change_request 9.32=false",
                                                        "enum_value_change_request 10.67=3",
                                                        "set_pointer_value_to_object_change_request 7.26",
                                                        "invoke_operation_request 7.91()",
                                                        "int32_array_value_change_request 10.70",
                                                        "bool_value_change_request 7.24=false",
                                                        "int32_value_change_request 8.20=9",
                                                        "int32_value_change_request 7.20=6",
                                                        "double_value_change_request 7.23=0.500000",
                                                        "string_value_change_request 7.25=a",
                                                        "invoke_operation_request 7.90(1)",
                                                        "sync_invoke_operation_request 7.91()",
                                                    }));
    // An empty buffer flushes to null, not to an empty composite.
    EXPECT_EQ(buffer->flush(), nullptr);
}

TEST_F(ReductionBufferTest, ReducibleCallsKeepTheirLastArgumentsUntilACallThatSendsThemFirst)
{
    core::OperationDefinition extend({.name = "extend", .id = 90, .reducible = true});
    core::OperationDefinition stop({.name = "stop", .id = 91});
    // Makes a stop on an object push out that object's pending extend first, so the two arrive in
    // the order they were called.
    stop.setOperationToSendFirst(&extend);
    auto call = [&](Node* target, const core::OperationDefinition& operation, std::int32_t argument) {
        buffer->recordOperationInvocation(target, operation,
                                          {base::core::makeCounted<base::core::Int32>(argument)}, context);
    };

    call(node.get(), extend, 1);
    call(other.get(), extend, 2);
    call(node.get(), extend, 3);
    // The third call replaces the argument of node's pending call but keeps its position, so
    // 7.90(3) precedes 8.90(2). Pending calls are kept apart by object.
    EXPECT_EQ(describe(buffer->flush()),
              (std::vector<std::string>{"composite", "invoke_operation_request 7.90(3)",
                                        "invoke_operation_request 8.90(2)"}));

    // extend leaves before stop; a later extend starts a new pending call after the other
    // object's.
    call(node.get(), extend, 4);
    call(other.get(), extend, 5);
    // Takes only node's extend(4) along. The pending extend(5) of the other object stays in the
    // reducible group and leaves after stop.
    call(node.get(), stop, 6);
    call(node.get(), extend, 7);
    EXPECT_EQ(describe(buffer->flush()),
              (std::vector<std::string>{
                  "composite", "invoke_operation_request 7.90(4)", "invoke_operation_request 7.91(6)",
                  "invoke_operation_request 8.90(5)", "invoke_operation_request 7.90(7)"}));
}

// Checks with many pending keys that order follows the first change and the value follows the
// last.
TEST_F(ReductionBufferTest, ManyKeysFlushInTheOrderOfTheirFirstChange)
{
    const std::int32_t count = 5000;
    std::vector<SmartPtr<Node>> nodes;
    for (std::int32_t i = 0; i < count; ++i) {
        nodes.push_back(test.newNode());
        // Ids run down from 5000 to 1, so sorting by id would give the reverse of the expected
        // order.
        nodes.back()->setObjectId(count - i);
    }
    // The first round writes 10 and fixes the order; the second writes 11 and must change only the
    // values.
    for (int round = 0; round < 2; ++round)
        for (std::int32_t i = 0; i < count; ++i)
            setCount(nodes[i].get(), 10 + round);
    auto flushed = describe(buffer->flush());
    // One more than the number of nodes, for the "composite" line at index 0. The assertion stops
    // the test before the loop could index past the end.
    ASSERT_EQ(flushed.size(), static_cast<std::size_t>(count) + 1);
    for (std::int32_t i = 0; i < count; ++i)
        ASSERT_EQ(flushed[i + 1], "int32_value_change_request " + std::to_string(count - i) + ".20=11");
}

} // namespace
} // namespace olvest::protocol
