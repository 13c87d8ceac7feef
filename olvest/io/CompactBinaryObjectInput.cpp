/*
 * Decodes object graphs from a stream that carries tags and values but no property names, so the
 * order of properties comes from a plan built for each class out of the model and the read
 * options' filter. Beginning an object pushes a state and a cursor over its plan; stepping the
 * cursor gives the next property, whose value kind is in the plan or, for a single object, in a
 * tag read at that moment. tag_ is a lookahead shared by object slots and list items, so calls
 * must follow the order of the encoding, each leaving the input exactly where the next one starts.
 */
#include "olvest/io/CompactBinaryObjectInput.h"

#include "olvest/io/ArrayOutOfMemory.h"
#include "olvest/io/AttributeStream.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/TypeIdentifier.h"

#include "olvest/core/attributes/AttributeDefinition.h"
#include "olvest/core/definitions/UnknownClassException.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <bit>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace olvest::core {

using base::core::String;
using Output = CompactBinaryObjectOutput;

namespace {

// Elements reserved ahead of their arrival: a hostile count costs no more than this before the
// input runs out.
constexpr std::size_t reserveAhead = 64 * 1024;

} // namespace

void CompactBinaryObjectInput::fail(const char* what, std::int64_t value, const char* rest)
{
    base::core::StringBuilder text(what);
    text.appendLong(static_cast<long>(value));
    text.append(rest);
    throw io::SerializationException(text.toString());
}

// memory_ is the same object as stream_, seen as a byte vector, or null for another kind of
// stream. It owns nothing: stream_ keeps it alive, and reads through either one move the same
// position.
CompactBinaryObjectInput::CompactBinaryObjectInput(
    const base::core::SmartPtr<base::core::InputStream>& stream, const base::core::SmartPtr<Model>& model,
    const base::core::SmartPtr<const ReadOptions>& options)
    : stream_(stream), memory_(dynamic_cast<base::core::VectorInputStream*>(stream.get())), model_(model),
      options_(options)
{
    states_.reserve(32);
    cursors_.reserve(16);
    // This bottom entry is never popped, because each end method checks for its own state first;
    // top() can therefore read states_.back() unchecked. It is also why push compares with >
    // maxDepth: the entry is not a nesting level.
    states_.push_back(State::topLevel);
}

CompactBinaryObjectInput::~CompactBinaryObjectInput() = default;

void CompactBinaryObjectInput::close()
{
    stream_->close();
}

template <class T> T CompactBinaryObjectInput::readBigEndianFromStream()
{
    std::uint8_t buffer[sizeof(T)];
    stream_->readFully(buffer, sizeof buffer);
    return fromBigEndian<T>(buffer);
}

// The template's body is in this file while readBigEndian in the header calls it, so each integer
// width read elsewhere needs its instantiation here.
template std::int16_t CompactBinaryObjectInput::readBigEndianFromStream<std::int16_t>();
template std::int32_t CompactBinaryObjectInput::readBigEndianFromStream<std::int32_t>();
template std::int64_t CompactBinaryObjectInput::readBigEndianFromStream<std::int64_t>();
// The stream's string form. Its length comes from outside: a length past the end of the input, or
// one the stream refuses to allocate, is bad data here. Other stream failures pass unchanged.
String CompactBinaryObjectInput::readWireString()
{
    try {
        return memory_ ? memory_->readString() : stream_->readString();
    } catch (const base::core::EOSException& end) {
        throw io::SerializationException("The input ends inside a string.", &end);
    } catch (const base::core::IOException& refused) {
        // The exact type is compared because the handler also catches derived exceptions. Those
        // leave by the bare throw, which keeps their own type.
        if (typeid(refused) != typeid(base::core::IOException))
            throw;
        throw io::SerializationException(refused.getMessage(), &refused);
    }
}

base::core::UUID CompactBinaryObjectInput::readUUID()
{
    base::core::UUID::Bytes bytes;
    stream_->readFully(bytes.data(), bytes.size());
    return base::core::UUID(bytes);
}

// Inside a list the tag of the following item is read as soon as an item ends, so that isEndOfList
// can answer without touching the input. Elsewhere no tag follows, and reading one would swallow
// four bytes of the next value.
void CompactBinaryObjectInput::readListTagIfInList()
{
    if (top() == State::inList)
        readTag();
}

const CompactBinaryObjectInput::ClassPlan&
CompactBinaryObjectInput::resolvePlan(const ClassReference& reference)
{
    if (!model_)
        throw io::SerializationException("This reader has no model to resolve classes with.");
    const ClassDefinition* definition;
    try {
        definition = model_->findClass(reference);
    } catch (const UnknownClassNameException& unknown) {
        // Qualified-name lookups report themselves as expression errors; here the data is wrong.
        throw io::SerializationException(unknown.getMessage(), &unknown);
    }
    // The map is keyed by definition, so a class met by id and by name shares one plan. Cursors,
    // lastPlan_ and knownPlans_ keep pointers to the plans: an unordered_map leaves its elements
    // in place when it grows, but erasing one would leave those pointers dangling.
    auto [entry, isNew] = plans_.try_emplace(definition);
    ClassPlan& plan = entry->second;
    if (isNew) {
        plan.definition = definition;
        const ReadOptions::PropertyFilter accepts = options_->getPropertyFilter();
        const std::vector<PropertyDefinition*>& properties = definition->getProperties();
        // One bit per property of the class, rounded up to whole words: 70 properties take (70 +
        // 63) / 64 = 2 words, and position 69 is bit 5 of word 1. Positions count the rejected
        // properties too, so they differ from indexes into plan.properties.
        plan.positions.assign((properties.size() + 63) / 64, 0);
        for (std::size_t position = 0; position < properties.size(); ++position) {
            const PropertyDefinition* property = properties[position];
            if (!accepts(property))
                continue;
            plan.positions[position / 64] |= std::uint64_t{1} << (position % 64);
            const MemberKind kind = property->getMemberKind();
            const bool attribute = isAttributeKind(kind);
            const auto* relationship =
                attribute ? nullptr : static_cast<const RelationshipDefinition*>(property);
            // The initializers follow the field order of PlannedProperty. A null value type makes
            // the reader take the kind from the input's tag.
            plan.properties.push_back({property,
                                       property->isSingleObject() ? nullptr : &io::valueTypeOf(*property),
                                       property->getOwnerClass(), position,
                                       attribute ? io::ownKindReaderOf<CompactBinaryObjectInput>(
                                                       static_cast<const AttributeDefinition&>(*property))
                                                 : nullptr,
                                       kind, relationship && relationship->isStrong(),
                                       relationship ? relationship->getTargetClass() : nullptr});
            if (attribute) {
                const auto fixed = io::fixedStoreOf<CompactBinaryObjectInput>(
                    static_cast<const AttributeDefinition&>(*property));
                plan.properties.back().store = fixed.store;
                plan.properties.back().fixedSize = static_cast<std::uint32_t>(fixed.size);
            }
        }
        // Each run of fixed-size values, from its end back.
        for (std::size_t i = plan.properties.size(); i-- > 0;) {
            PlannedProperty& planned = plan.properties[i];
            if (!planned.store)
                continue;
            const PlannedProperty* next = i + 1 < plan.properties.size() ? &plan.properties[i + 1] : nullptr;
            // Going backwards, the successor's totals are already final, and a successor without a
            // store adds 0. For an int32, a bool and a double followed by a string, the double
            // gets 1 value and 8 bytes, the bool 2 and 9, the int32 3 and 13.
            planned.fixedRun = 1 + (next ? next->fixedRun : 0);
            planned.fixedRunBytes = planned.fixedSize + (next ? next->fixedRunBytes : 0);
        }
    }
    // Only a non-zero id enters the shortcuts that beginObject tries. The unsigned cast keeps the
    // slot in range for negative ids: -1 lands in slot 63. Ids 2 and 66 share slot 2, where the
    // later one replaces the earlier and the replaced id is simply resolved again.
    if (reference.classId != 0) {
        lastClassId_ = reference.classId;
        lastPlan_ = &plan;
        knownPlans_[static_cast<std::uint32_t>(reference.classId) % knownPlans_.size()] = {reference.classId,
                                                                                           &plan};
    }
    return plan;
}

// Expects the slot's tag in tag_. The class name tag is followed by the name as a string; a tag
// from nullTag to endOfListTag cannot begin an object, and what remains is itself the class id.
ClassReference CompactBinaryObjectInput::beginObjectOfTag()
{
    ClassReference reference;
    if (tag_ == Output::classNameTag)
        reference.name = readWireString();
    else if (tag_ >= Output::nullTag && tag_ <= Output::endOfListTag)
        fail("Expected an object but found the tag ", tag_, ".");
    else
        reference.classId = tag_;
    beginObjectOf(resolvePlan(reference));
    return reference;
}

// Nothing is read here, since the end comes from the plan and not from a marker in the input.
// Having no open object counts as the end, which spares callers from touching an empty cursor
// stack.
bool CompactBinaryObjectInput::isEndOfObject()
{
    return cursors_.empty() || cursors_.back().next == cursors_.back().end;
}

const PropertyDefinition* CompactBinaryObjectInput::nextProperty()
{
    if (isEndOfObject())
        throw io::SerializationException("No further property in the object being read.");
    const PlannedProperty& planned = *cursors_.back().next++;
    currentProperty_ = planned.property;
    currentValueType_ = planned.valueType;
    return currentProperty_;
}

PropertyHeader CompactBinaryObjectInput::readPropertyHeader()
{
    return nextProperty()->getPropertyHeader();
}

const PropertyDefinition* CompactBinaryObjectInput::readPropertyDefinition(const ClassDefinition& definition)
{
    // stepIn dereferences the cursor unchecked, so the end has to be ruled out first.
    if (isEndOfObject())
        throw io::SerializationException("No further property in the object being read.");
    return stepIn(definition);
}

const PropertyDefinition* CompactBinaryObjectInput::propertyIn(const ClassDefinition& definition,
                                                               const PropertyDefinition& property)
{
    // A member id of 0 means the header identifies the property by name only.
    const PropertyHeader& header = property.getPropertyHeader();
    return header.memberId != 0 ? definition.findPropertyById(header.memberId)
                                : definition.findPropertyByName(header.name);
}

const io::TypeIdentifier& CompactBinaryObjectInput::nextValueType()
{
    const PropertyDefinition* property = currentProperty_;
    // Clearing the property makes a second call for the same value throw; for a single object it
    // would otherwise read another tag out of the value's own bytes.
    currentProperty_ = nullptr;
    if (!property)
        throw io::SerializationException("A value is asked for before its property.");
    return currentValueType_ ? *currentValueType_ : readSingleObjectType();
}

std::int32_t CompactBinaryObjectInput::readObjectReference()
{
    const std::int32_t number = readBigEndian<std::int32_t>();
    readListTagIfInList();
    return number;
}

String CompactBinaryObjectInput::readExternalReference()
{
    String reference = readWireString();
    readListTagIfInList();
    return reference;
}

void CompactBinaryObjectInput::beginMap()
{
    // A byte stands before each entry, and zero ends the map. endOfMap_ is one flag for all open
    // maps: an inner map overwrites it, and endObject reads it afresh for the outer map once the
    // object holding the inner one ends.
    endOfMap_ = readRawByte() == 0;
    push(State::inMap);
}

String CompactBinaryObjectInput::readMapKey()
{
    return readWireString();
}

void CompactBinaryObjectInput::endMap()
{
    // Reads nothing: the zero byte that closes the map was consumed when isEndOfMap became true,
    // so the caller should have read up to there.
    if (top() != State::inMap)
        throw io::SerializationException("No map is open.");
    states_.pop_back();
}

std::int32_t CompactBinaryObjectInput::readCount()
{
    const std::int32_t count = readBigEndian<std::int32_t>();
    // Must come before callers cast the count to std::size_t, where -1 would turn into an enormous
    // length.
    if (count < 0)
        fail("Negative array length ", count, ".");
    return count;
}

// The elements arrive before they are stored: a count larger than the input ends in a
// SerializationException, never in a huge reservation.
template <class T> std::vector<T> CompactBinaryObjectInput::readNumbers()
{
    const std::int32_t count = readCount();
    std::vector<T> values;
    // Reserves at most 65536 elements, whatever the count claims; beyond that the vector grows as
    // elements arrive.
    values.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), reserveAhead));
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            if constexpr (std::is_same_v<T, float>)
                values.push_back(readFloat());
            else if constexpr (std::is_same_v<T, double>)
                values.push_back(readDouble());
            else if constexpr (std::is_same_v<T, String>)
                values.push_back(readWireString());
            else
                values.push_back(readBigEndian<T>());
        }
    } catch (const base::core::EOSException&) {
        fail("The input ends inside an array of ", count, " elements.");
    }
    return values;
}

// A byte array is read a chunk at a time: a large one (a document inside a login response) in a
// few reads, while the vector still grows only as far as the input has delivered.
std::vector<std::int8_t> CompactBinaryObjectInput::readByteArray()
{
    const std::int32_t count = readCount();
    std::vector<std::int8_t> values;
    try {
        for (std::size_t done = 0; done < static_cast<std::size_t>(count);) {
            // A count of 150000 is read as 65536, 65536 and 18928 bytes. done advances only after
            // a chunk has arrived, and a count of 0 reads nothing.
            const std::size_t chunk = std::min(static_cast<std::size_t>(count) - done, reserveAhead);
            values.resize(done + chunk);
            stream_->readFully(values.data() + done, chunk);
            done += chunk;
        }
    } catch (const base::core::EOSException&) {
        fail("The input ends inside an array of ", count, " elements.");
    } catch (const std::bad_alloc&) {
        // A growth that fails leaves what arrived before it.
        throw io::ArrayOutOfMemory(values);
    }
    return values;
}

std::vector<std::int16_t> CompactBinaryObjectInput::readInt16Array()
{
    return readNumbers<std::int16_t>();
}
std::vector<std::int32_t> CompactBinaryObjectInput::readInt32Array()
{
    return readNumbers<std::int32_t>();
}
std::vector<std::int64_t> CompactBinaryObjectInput::readInt64Array()
{
    return readNumbers<std::int64_t>();
}
std::vector<float> CompactBinaryObjectInput::readFloatArray()
{
    return readNumbers<float>();
}
std::vector<double> CompactBinaryObjectInput::readDoubleArray()
{
    return readNumbers<double>();
}
std::vector<String> CompactBinaryObjectInput::readStringArray()
{
    return readNumbers<String>();
}

// Eight elements a byte, the first in the most significant bit.
std::vector<bool> CompactBinaryObjectInput::readBoolArray()
{
    // The count is in elements, not bytes. Ten elements sent as 0xA0 0x40 give 1,0,1,0,0,0,0,0 and
    // then 0,1; the six low bits left in the last byte are ignored.
    const std::int32_t count = readCount();
    std::vector<bool> values;
    // Eight times the usual limit, as std::vector<bool> normally packs eight elements into a byte.
    values.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), reserveAhead * 8));
    try {
        std::uint8_t byte = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            // A new byte is taken only when an element needs it, so the read stops right after the
            // last byte used.
            if (i % 8 == 0)
                byte = readRawByte();
            values.push_back((byte & (0x80u >> (i % 8))) != 0);
        }
    } catch (const base::core::EOSException&) {
        fail("The input ends inside an array of ", count, " elements.");
    }
    return values;
}

} // namespace olvest::core
