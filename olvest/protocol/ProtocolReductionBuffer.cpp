/*
 * Turns attribute writes, pointer changes and operation calls on model objects into protocol
 * requests, merging those that may be merged. A ReductionBufferRecorder forwards what it is told
 * to a ProtocolReductionBuffer, which either appends a finished request to orderedRequests_ or
 * keeps a pending entry in a table keyed by object and member id. Requests for pending attribute
 * values are built only in flush, while pending calls are held as request objects whose arguments
 * get replaced. Record calls must come before the new value is stored, because the first write of
 * a key is compared with what the object still holds. flush joins the list and the tables into a
 * single request and leaves both empty for the next round.
 */
#include "olvest/protocol/ProtocolReductionBuffer.h"

#include "olvest/protocol/requests/BoolArrayValueChangeRequest.h"
#include "olvest/protocol/requests/BoolValueChangeRequest.h"
#include "olvest/protocol/requests/ByteArrayValueChangeRequest.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "olvest/protocol/requests/DoubleValueChangeRequest.h"
#include "olvest/protocol/requests/EnumValueChangeRequest.h"
#include "olvest/protocol/requests/FloatArrayValueChangeRequest.h"
#include "olvest/protocol/requests/FloatValueChangeRequest.h"
#include "olvest/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"
#include "olvest/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int64ValueChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "olvest/protocol/requests/StringArrayValueChangeRequest.h"
#include "olvest/protocol/requests/StringValueChangeRequest.h"
#include "olvest/protocol/requests/UUIDValueChangeRequest.h"

#include "olvest/core/attributes/ArrayAttributeDefinition.h"
#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/attributes/UUIDAttributeDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

namespace olvest::protocol {

namespace {

using base::core::SmartPtr;

// Each table reserves room for this many keys, kept across flushes.
constexpr std::size_t reservedKeys = 1024;

// Packs both ids into one map key, object id in the upper half: object 5 and member 7 give
// 0x0000000500000007.
std::uint64_t keyOf(std::int32_t objectId, std::int32_t memberId)
{
    // The casts to uint32 come first because widening a negative int32 directly would sign-extend
    // it. A member id of -1 would then set all upper bits and wipe out the object id.
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(objectId)) << 32) |
           static_cast<std::uint32_t>(memberId);
}

// Inverse of keyOf for the upper half: 0x0000000500000007 gives 5. Going back through uint32
// restores negative ids unchanged.
std::int32_t objectIdOf(std::uint64_t key)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32));
}

// Inverse of keyOf for the lower half: the narrowing cast drops the object id, so
// 0x0000000500000007 gives 7.
std::int32_t memberIdOf(std::uint64_t key)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(key));
}

// The value change request class of each attribute kind.
template <class Kind> struct RequestOf;
// The primary template has no body, so a kind without a specialization fails to compile when
// changeRequest uses it. EnumKind has none on purpose: changeRequest handles it separately, since
// its request carries a value id and not the value itself.
template <> struct RequestOf<core::BoolKind>
{
    using Type = BoolValueChangeRequest;
};
template <> struct RequestOf<core::Int32Kind>
{
    using Type = Int32ValueChangeRequest;
};
template <> struct RequestOf<core::Int64Kind>
{
    using Type = Int64ValueChangeRequest;
};
template <> struct RequestOf<core::FloatKind>
{
    using Type = FloatValueChangeRequest;
};
template <> struct RequestOf<core::DoubleKind>
{
    using Type = DoubleValueChangeRequest;
};
template <> struct RequestOf<core::StringKind>
{
    using Type = StringValueChangeRequest;
};
template <> struct RequestOf<core::UUIDKind>
{
    using Type = UUIDValueChangeRequest;
};
template <> struct RequestOf<core::ByteArrayKind>
{
    using Type = ByteArrayValueChangeRequest;
};
template <> struct RequestOf<core::Int16ArrayKind>
{
    using Type = Int16ArrayValueChangeRequest;
};
template <> struct RequestOf<core::Int32ArrayKind>
{
    using Type = Int32ArrayValueChangeRequest;
};
template <> struct RequestOf<core::Int64ArrayKind>
{
    using Type = Int64ArrayValueChangeRequest;
};
template <> struct RequestOf<core::FloatArrayKind>
{
    using Type = FloatArrayValueChangeRequest;
};
template <> struct RequestOf<core::DoubleArrayKind>
{
    using Type = DoubleArrayValueChangeRequest;
};
template <> struct RequestOf<core::StringArrayKind>
{
    using Type = StringArrayValueChangeRequest;
};
template <> struct RequestOf<core::BoolArrayKind>
{
    using Type = BoolArrayValueChangeRequest;
};

// A new request of Kind's class for the change of definition on object to value.
template <class Kind>
SmartPtr<Request> changeRequest(std::int32_t objectId, std::int32_t memberId,
                                const typename Kind::Value& value)
{
    // An enum value travels as its id, and a null value as id 0. The test has to be if constexpr,
    // because RequestOf<EnumKind> is incomplete and the other branch would not compile for it.
    if constexpr (std::is_same_v<Kind, core::EnumKind>)
        return SmartPtr<Request>(
            EnumValueChangeRequest::create(objectId, memberId, value ? value->getValueId() : 0));
    else
        return SmartPtr<Request>(RequestOf<Kind>::Type::create(objectId, memberId, value));
}

} // namespace

template <class Value> ProtocolReductionBuffer::Table<Value>::Table()
{
    keys.reserve(reservedKeys);
    values.reserve(reservedKeys);
    index_.reserve(reservedKeys);
}

// The result points into the values vector, so a later add may invalidate it by reallocating.
// Callers use it at once and don't keep it.
template <class Value> Value* ProtocolReductionBuffer::Table<Value>::find(std::uint64_t key)
{
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &values[found->second];
}

// Precondition: find has just returned null for key. emplace leaves an existing index entry alone,
// so adding a key twice would append a second slot that find never reaches.
template <class Value> void ProtocolReductionBuffer::Table<Value>::add(std::uint64_t key, const Value& value)
{
    // The slot number is the size before the push, so the third key added gets slot 2. Both
    // vectors grow together, which keeps keys[i] and values[i] a pair.
    index_.emplace(key, static_cast<std::uint32_t>(keys.size()));
    keys.push_back(key);
    values.push_back(value);
}

// Only the index entry goes. Erasing the slot from the vectors would shift later slots and make
// their stored numbers wrong. The key can be added again afterwards and then gets a new slot at
// the end.
template <class Value> void ProtocolReductionBuffer::Table<Value>::forget(std::uint64_t key)
{
    index_.erase(key);
}

template <class Value> void ProtocolReductionBuffer::Table<Value>::clear()
{
    // Empty keys imply an empty index, since add is the one place that fills either. Forgotten
    // slots still count here, so a table holding nothing else is cleared too.
    if (keys.empty())
        return;
    // Clearing the vectors keeps their capacity, so the room reserved in the constructor serves
    // the next round as well.
    keys.clear();
    values.clear();
    index_.clear();
}

ProtocolReductionBuffer::ProtocolReductionBuffer() = default;
ProtocolReductionBuffer::~ProtocolReductionBuffer() = default;

// The list holds its own SmartPtr to the request. recordPointerChange relies on this, as it passes
// the raw pointer of a temporary that dies at the end of its statement.
void ProtocolReductionBuffer::addRequest(Request* request)
{
    orderedRequests_.emplace_back(request);
}

// Value is the type stored in the table and may differ from Kind::Value, as with char for bool.
// The order of the tests matters: reducibility first, then a pending entry, and the object's
// current value last.
template <class Kind, class Value>
void ProtocolReductionBuffer::recordCoalesced(Table<Value>& table, core::ModelObject* object,
                                              const typename Kind::Definition& definition, const Value& value)
{
    // A definition that is not reducible skips the comparison as well, so writing an equal value
    // still produces a request.
    if (!definition.isReducible()) {
        recordOrdered<Kind>(object, definition, value);
        return;
    }
    const std::uint64_t key = keyOf(object->getObjectId(), definition.getMemberId());
    // With an entry pending, the object's value no longer tells what was last sent, so the new
    // value replaces the entry uncompared. Starting at 1, a write of 2 adds an entry and a write
    // back to 1 turns it into 1; the entry is not removed.
    if (Value* pending = table.find(key)) {
        *pending = value;
        return;
    }
    // Works only while the object still holds the old value; after the store every first write
    // would look unchanged. The cast brings a bool to the table's char. A NaN compares unequal to
    // itself, so writing it over NaN is still recorded.
    if (static_cast<Value>(definition.getValue(object)) == value)
        return;
    table.add(key, value);
}

// Builds the request immediately, so the value is handed to it at the time of the call, and
// repeated writes of one attribute each get their own request.
template <class Kind>
void ProtocolReductionBuffer::recordOrdered(core::ModelObject* object,
                                            const typename Kind::Definition& definition,
                                            const typename Kind::Value& value)
{
    orderedRequests_.push_back(changeRequest<Kind>(object->getObjectId(), definition.getMemberId(), value));
}

void ProtocolReductionBuffer::recordBoolChange(core::ModelObject* object,
                                               const core::BoolAttributeDefinition& definition, bool value)
{
    // The cast to char makes the deduced Value agree with Table<char>; passing the bool itself
    // would give conflicting deductions and not compile.
    recordCoalesced<core::BoolKind>(bools_, object, definition, static_cast<char>(value));
}

void ProtocolReductionBuffer::recordInt32Change(core::ModelObject* object,
                                                const core::Int32AttributeDefinition& definition,
                                                std::int32_t value)
{
    recordCoalesced<core::Int32Kind>(int32s_, object, definition, value);
}

void ProtocolReductionBuffer::recordInt64Change(core::ModelObject* object,
                                                const core::Int64AttributeDefinition& definition,
                                                std::int64_t value)
{
    recordCoalesced<core::Int64Kind>(int64s_, object, definition, value);
}

void ProtocolReductionBuffer::recordFloatChange(core::ModelObject* object,
                                                const core::FloatAttributeDefinition& definition, float value)
{
    recordCoalesced<core::FloatKind>(floats_, object, definition, value);
}

void ProtocolReductionBuffer::recordDoubleChange(core::ModelObject* object,
                                                 const core::DoubleAttributeDefinition& definition,
                                                 double value)
{
    recordCoalesced<core::DoubleKind>(doubles_, object, definition, value);
}

void ProtocolReductionBuffer::recordStringChange(core::ModelObject* object,
                                                 const core::StringAttributeDefinition& definition,
                                                 const base::core::String& value)
{
    recordCoalesced<core::StringKind>(strings_, object, definition, value);
}

// value may be null, which changeRequest sends as id 0.
void ProtocolReductionBuffer::recordEnumChange(core::ModelObject* object,
                                               const core::EnumAttributeDefinition& definition,
                                               core::EnumValue* value)
{
    recordOrdered<core::EnumKind>(object, definition, value);
}

void ProtocolReductionBuffer::recordUUIDChange(core::ModelObject* object,
                                               const core::UUIDAttributeDefinition& definition,
                                               const base::core::UUID& value)
{
    recordOrdered<core::UUIDKind>(object, definition, value);
}

void ProtocolReductionBuffer::recordByteArrayChange(core::ModelObject* object,
                                                    const core::ByteArrayAttributeDefinition& definition,
                                                    const std::vector<std::int8_t>& value)
{
    recordOrdered<core::ByteArrayKind>(object, definition, value);
}

void ProtocolReductionBuffer::recordInt16ArrayChange(core::ModelObject* object,
                                                     const core::Int16ArrayAttributeDefinition& definition,
                                                     const std::vector<std::int16_t>& value)
{
    recordOrdered<core::Int16ArrayKind>(object, definition, value);
}

void ProtocolReductionBuffer::recordInt32ArrayChange(core::ModelObject* object,
                                                     const core::Int32ArrayAttributeDefinition& definition,
                                                     const std::vector<std::int32_t>& value)
{
    recordOrdered<core::Int32ArrayKind>(object, definition, value);
}

void ProtocolReductionBuffer::recordFloatArrayChange(core::ModelObject* object,
                                                     const core::FloatArrayAttributeDefinition& definition,
                                                     const std::vector<float>& value)
{
    recordOrdered<core::FloatArrayKind>(object, definition, value);
}

// Dispatches on the static type of the definition that visitAttribute passes in, so the kind is
// settled at compile time for each instantiation of the lambda.
void ProtocolReductionBuffer::recordAttributeChange(const core::AttributeChange& change)
{
    core::ModelObject* object = change.getObject();
    core::visitAttribute(change, [&](const auto& definition, const auto& value) {
        using Kind = typename std::remove_cvref_t<decltype(definition)>::Kind;
        // if constexpr discards the branches of the other kinds, whose calls would not compile
        // with this definition type. The final else takes enum, UUID and array kinds straight to
        // recordOrdered, including array kinds that have no record method of their own, such as
        // Int64ArrayKind.
        if constexpr (std::is_same_v<Kind, core::BoolKind>)
            recordBoolChange(object, definition, value);
        else if constexpr (std::is_same_v<Kind, core::Int32Kind>)
            recordInt32Change(object, definition, value);
        else if constexpr (std::is_same_v<Kind, core::Int64Kind>)
            recordInt64Change(object, definition, value);
        else if constexpr (std::is_same_v<Kind, core::FloatKind>)
            recordFloatChange(object, definition, value);
        else if constexpr (std::is_same_v<Kind, core::DoubleKind>)
            recordDoubleChange(object, definition, value);
        else if constexpr (std::is_same_v<Kind, core::StringKind>)
            recordStringChange(object, definition, value);
        else
            recordOrdered<Kind>(object, definition, value);
    });
}

// Reducibility is asked per call, with object and arguments, so the same operation may be merged
// once and sent in order another time. A reducible call returns early and does not look at
// getOperationToSendFirst.
void ProtocolReductionBuffer::recordOperationInvocation(core::ModelObject* object,
                                                        const core::OperationDefinition& definition,
                                                        const core::OperationArguments& arguments,
                                                        ClientOrServer& context)
{
    const std::int32_t objectId = object->getObjectId();
    if (definition.isReducible(object, arguments)) {
        const std::uint64_t key = keyOf(objectId, definition.getMemberId());
        // The pending request object is kept and only its arguments change, so the call stays in
        // the slot of its first invocation.
        if (SmartPtr<InvokeOperationRequest>* pending = operations_.find(key)) {
            (*pending)->replaceArguments(arguments, context);
            return;
        }
        operations_.add(key, InvokeOperationRequest::create(object, definition, arguments, context));
        return;
    }
    // Say A is pending in slot 0 and B names A as its first operation. A moves to the ordered
    // list, B follows it, and slot 0 stays null. A later reducible call of A finds nothing
    // pending, takes a new slot and leaves after B.
    if (const core::OperationDefinition* first = definition.getOperationToSendFirst()) {
        const std::uint64_t key = keyOf(objectId, first->getMemberId());
        if (SmartPtr<InvokeOperationRequest>* pending = operations_.find(key)) {
            // The ordered list must take its reference before the reset below drops the table's.
            orderedRequests_.emplace_back(pending->get());
            pending->reset();
            // Without this, find would return the emptied slot for the next reducible call, and
            // replaceArguments would be called through a null pointer.
            operations_.forget(key);
        }
    }
    orderedRequests_.emplace_back(
        InvokeOperationRequest::create(object, definition, arguments, context).get());
}

base::core::SmartPtr<Request> ProtocolReductionBuffer::flush(Request* extraRequest)
{
    // Moving hands over the list without copying references. A moved-from vector has an
    // unspecified state, hence the explicit clear.
    std::vector<SmartPtr<Request>> requests = std::move(orderedRequests_);
    orderedRequests_.clear();
    // Kind cannot be deduced from the table, so the calls below name it through operator(), while
    // Value is deduced. Requests come out in the order in which the keys were first added, not
    // last written.
    auto drain = [&]<class Kind, class Value>(Table<Value>& table) {
        for (std::size_t i = 0; i < table.keys.size(); ++i) {
            // Converts from the stored type back to the kind's own, which matters for bool, stored
            // as char.
            const typename Kind::Value value = static_cast<typename Kind::Value>(table.values[i]);
            requests.push_back(
                changeRequest<Kind>(objectIdOf(table.keys[i]), memberIdOf(table.keys[i]), value));
        }
        // Runs after the loop because the requests are built from the table's keys and values.
        table.clear();
    };
    // The order of these calls fixes the order on the wire between types; a bool recorded after an
    // int32 still leaves before it.
    drain.operator()<core::BoolKind>(bools_);
    drain.operator()<core::Int32Kind>(int32s_);
    drain.operator()<core::Int64Kind>(int64s_);
    drain.operator()<core::FloatKind>(floats_);
    drain.operator()<core::DoubleKind>(doubles_);
    drain.operator()<core::StringKind>(strings_);
    // Slots emptied by recordOperationInvocation are null, and their calls are already in the
    // ordered part.
    for (auto& pending : operations_.values)
        if (pending)
            requests.emplace_back(pending.get());
    operations_.clear();
    // Added last, so that the changes recorded before it precede it in the composite.
    if (extraRequest)
        requests.emplace_back(extraRequest);

    if (requests.empty())
        return nullptr;
    // A lone request goes out without a composite around it.
    if (requests.size() == 1)
        return std::move(requests.front());
    auto composite = CompositeRequest::create();
    for (auto& request : requests)
        composite->append(request.get());
    // The returned pointer takes its reference before the local composite is released.
    return SmartPtr<Request>(composite.get());
}

// A forgotten slot keeps operations_ non-empty, yet the answer stays right: its call was moved to
// orderedRequests_, and flush empties both together.
bool ProtocolReductionBuffer::isEmpty() const noexcept
{
    return orderedRequests_.empty() && bools_.empty() && int32s_.empty() && int64s_.empty() &&
           floats_.empty() && doubles_.empty() && strings_.empty() && operations_.empty();
}

void ReductionBufferRecorder::recordAttributeChange(const core::AttributeChange& change)
{
    buffer_.recordAttributeChange(change);
}

// Pointer changes are neither compared nor merged, so setting the same target twice queues two
// requests. A null target selects the request that clears the pointer; object itself must not be
// null.
void ReductionBufferRecorder::recordPointerChange(core::ModelObject* object,
                                                  const core::OneToOneRelationshipDefinition& definition,
                                                  core::ModelObject* target)
{
    const std::int32_t objectId = object->getObjectId();
    if (target)
        buffer_.addRequest(SetPointerValueToObjectChangeRequest::create(objectId, definition.getMemberId(),
                                                                        target->getObjectId())
                               .get());
    else
        buffer_.addRequest(
            SetPointerValueToNullChangeRequest::create(objectId, definition.getMemberId()).get());
}

// Supplies the context given at construction. The recorder holds it and the buffer by reference,
// so both must outlive the recorder.
void ReductionBufferRecorder::recordInvocation(core::ModelObject* object,
                                               const core::OperationDefinition& definition,
                                               const Arguments& arguments)
{
    buffer_.recordOperationInvocation(object, definition, arguments, context_);
}

} // namespace olvest::protocol
