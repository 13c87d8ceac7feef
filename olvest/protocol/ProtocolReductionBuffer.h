#pragma once

#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/Request.h"

#include "olvest/core/attributes/AttributeKind.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/protocol/ClientOrServer.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/UUID.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace olvest::core {
class EnumAttributeDefinition;
class OneToOneRelationshipDefinition;
} // namespace olvest::core

namespace olvest::protocol {

// Collects the engine's changes of its mirrored tree between two sends and hands them out as few
// requests as possible. Reducible bool, int32, int64, float, double and string attributes keep one
// pending value per (object id, attribute id): a write of the current value with nothing pending is
// dropped, a later write replaces the pending value (1 -> 2 -> 1 sends 1). Everything else goes
// out in the order it was made. Reducible operation calls keep only their last arguments.
//
// The record operations are called before the new value is stored, so the definition still reads
// the old one. Not locked: used only on the thread of the object manager of the tree.
class ProtocolReductionBuffer : public base::core::Object
{
public:
    ProtocolReductionBuffer();
    ~ProtocolReductionBuffer() override;

    // Appends a ready-made request (a pointer change) to the ordered requests.
    void addRequest(Request* request);

    // Coalescing records of the reducible kinds; a definition that is not reducible appends a
    // request of its own.
    void recordBoolChange(core::ModelObject* object, const core::BoolAttributeDefinition& definition,
                          bool value);
    void recordInt32Change(core::ModelObject* object, const core::Int32AttributeDefinition& definition,
                           std::int32_t value);
    void recordInt64Change(core::ModelObject* object, const core::Int64AttributeDefinition& definition,
                           std::int64_t value);
    void recordFloatChange(core::ModelObject* object, const core::FloatAttributeDefinition& definition,
                           float value);
    void recordDoubleChange(core::ModelObject* object, const core::DoubleAttributeDefinition& definition,
                            double value);
    void recordStringChange(core::ModelObject* object, const core::StringAttributeDefinition& definition,
                            const base::core::String& value);
    // Never coalesced nor compared: each appends a request to the ordered requests.
    void recordEnumChange(core::ModelObject* object, const core::EnumAttributeDefinition& definition,
                          core::EnumValue* value);
    void recordUUIDChange(core::ModelObject* object, const core::UUIDAttributeDefinition& definition,
                          const base::core::UUID& value);
    void recordByteArrayChange(core::ModelObject* object,
                               const core::ByteArrayAttributeDefinition& definition,
                               const std::vector<std::int8_t>& value);
    void recordInt16ArrayChange(core::ModelObject* object,
                                const core::Int16ArrayAttributeDefinition& definition,
                                const std::vector<std::int16_t>& value);
    void recordInt32ArrayChange(core::ModelObject* object,
                                const core::Int32ArrayAttributeDefinition& definition,
                                const std::vector<std::int32_t>& value);
    void recordFloatArrayChange(core::ModelObject* object,
                                const core::FloatArrayAttributeDefinition& definition,
                                const std::vector<float>& value);
    // A change of any kind as the framework's setters hand it over (ChangeRecorder): the typed
    // record above, and for the other array kinds their request in order.
    void recordAttributeChange(const core::AttributeChange& change);

    // A call of an operation that the application runs; arguments boxed in parameter order and
    // converted with context. A reducible operation keeps one pending call per object, with the
    // latest arguments, in the place of its first call. Before a call of an operation that names an
    // operation to send first, a pending call of that one on the same object leaves first.
    void recordOperationInvocation(core::ModelObject* object, const core::OperationDefinition& definition,
                                   const core::OperationArguments& arguments, ClientOrServer& context);

    // Empties the buffer into one request: the ordered requests, then the coalesced values by type
    // (bool, int32, int64, float, double, string), then the pending reducible calls, then
    // extraRequest (a synchronous call) if not null. Null when there is nothing; the request itself
    // when there is exactly one; otherwise a CompositeRequest.
    base::core::SmartPtr<Request> flush(Request* extraRequest = nullptr);

    // Nothing recorded since the last flush.
    bool isEmpty() const noexcept;

private:
    // Pending values keyed by (object id << 32 | member id), in the order the keys were first added.
    template <class Value> class Table
    {
    public:
        Table();
        // The pending value of key, or null.
        Value* find(std::uint64_t key);
        void add(std::uint64_t key, const Value& value);
        // find no longer answers key; its slot stays, for the caller to empty.
        void forget(std::uint64_t key);
        bool empty() const noexcept { return keys.empty(); }
        void clear();

        std::vector<std::uint64_t> keys;
        std::vector<Value> values;

    private:
        std::unordered_map<std::uint64_t, std::uint32_t> index_;
    };

    template <class Kind, class Value>
    void recordCoalesced(Table<Value>& table, core::ModelObject* object,
                         const typename Kind::Definition& definition, const Value& value);
    template <class Kind>
    void recordOrdered(core::ModelObject* object, const typename Kind::Definition& definition,
                       const typename Kind::Value& value);

    std::vector<base::core::SmartPtr<Request>> orderedRequests_;
    // std::vector<char> rather than the bit vector, so that find can hand out a slot.
    Table<char> bools_;
    Table<std::int32_t> int32s_;
    Table<std::int64_t> int64s_;
    Table<float> floats_;
    Table<double> doubles_;
    Table<base::core::String> strings_;
    // A call taken out for an operation sent first leaves a forgotten null slot, which the flush
    // skips; a later call of the same kind starts a new entry at the end.
    Table<base::core::SmartPtr<InvokeOperationRequest>> operations_;
};

// The recorder of one document's changes into a buffer: attribute changes and calls as above, a
// one-to-one change as a pointer change request. context converts the calls' arguments. The
// protocol client installs one per connected document (ChangeRecorder::setFinder).
class ReductionBufferRecorder : public core::ChangeRecorder
{
public:
    ReductionBufferRecorder(ProtocolReductionBuffer& buffer, ClientOrServer& context)
        : buffer_(buffer), context_(context)
    {
    }

    void recordAttributeChange(const core::AttributeChange& change) override;
    void recordPointerChange(core::ModelObject* object,
                             const core::OneToOneRelationshipDefinition& definition,
                             core::ModelObject* target) override;
    void recordInvocation(core::ModelObject* object, const core::OperationDefinition& definition,
                          const Arguments& arguments) override;

private:
    ProtocolReductionBuffer& buffer_;
    ClientOrServer& context_;
};

} // namespace olvest::protocol
