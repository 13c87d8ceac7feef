#pragma once

#include "olvest/io/AttributeStream.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectInput.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/TypeIdentifier.h"

#include "olvest/core/definitions/Model.h"

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/VectorInputStream.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace olvest::core {

// Reads object graphs in the compact binary encoding (see CompactBinaryObjectOutput). Since the
// encoding names no properties, the reader walks each object's class property list itself, under
// the read options' filter: the writer's options must accept the same properties. Every count and
// length comes from outside and is checked before anything is reserved; nesting is bounded by
// maxDepth. One thread at a time.
class CompactBinaryObjectInput final : public io::ObjectInput
{
public:
    // Objects, lists and maps open at once, at most.
    static constexpr std::size_t maxDepth = io::maxNestingDepth;

    CompactBinaryObjectInput(const base::core::SmartPtr<base::core::InputStream>& stream,
                             const base::core::SmartPtr<Model>& model,
                             const base::core::SmartPtr<const ReadOptions>& options);
    ~CompactBinaryObjectInput() override;

    void close() override;
    bool isBinary() const override { return true; }
    const io::TypeIdentifier& nextValueType() override;

    std::int8_t readByte() override { return static_cast<std::int8_t>(readRawByte()); }
    std::int16_t readInt16() override { return readBigEndian<std::int16_t>(); }
    std::int32_t readInt32() override { return readBigEndian<std::int32_t>(); }
    std::int64_t readInt64() override { return readBigEndian<std::int64_t>(); }
    bool readBool() override { return readRawByte() != 0; }
    float readFloat() override { return std::bit_cast<float>(readBigEndian<std::int32_t>()); }
    double readDouble() override { return std::bit_cast<double>(readBigEndian<std::int64_t>()); }
    // Most strings are short ASCII ones, taken from the byte vector in place; every other one, and
    // every failure, goes the way of readWireString.
    base::core::String readString() override
    {
        base::core::String text;
        if (!memory_ || !memory_->readShortString(text))
            text = readWireString();
        return text;
    }
    // A bool or a fixed-size number taken straight from the byte vector, for a caller that keeps
    // the other way out of line: false, taking nothing, where the input reads another kind of
    // stream or too few bytes remain (readInt32 and the like then read the value, or fail).
    template <class T> bool tryReadFixed(T& value) noexcept
    {
        const std::uint8_t* bytes = tryTake(sizeof(T));
        if (!bytes)
            return false;
        value = decodeFixed<T>(bytes);
        return true;
    }
    // The next count bytes straight from the byte vector, taken; null, taking nothing, where the
    // input reads another kind of stream or too few bytes remain.
    const std::uint8_t* tryTake(std::size_t count) noexcept
    {
        return memory_ ? memory_->take(count) : nullptr;
    }
    // A bool or a fixed-size number from the sizeof(T) bytes it travels as.
    template <class T> static T decodeFixed(const std::uint8_t* bytes) noexcept
    {
        if constexpr (std::is_same_v<T, bool>)
            return *bytes != 0;
        else if constexpr (std::is_floating_point_v<T>)
            return std::bit_cast<T>(
                fromBigEndian<std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>>(bytes));
        else
            return fromBigEndian<T>(bytes);
    }
    std::int32_t readObjectReference() override;
    base::core::String readExternalReference() override;
    base::core::UUID readUUID() override;

    ClassReference beginObject() override;
    const ClassDefinition* getBegunClass(const Model& model) const override
    {
        return &model == model_.get() ? begunClass_ : nullptr;
    }
    void endObject() override;
    void beginMap() override;
    void endMap() override;
    base::core::String readMapKey() override;
    bool isEndOfMap() override { return endOfMap_; }
    bool isEndOfObject() override;
    PropertyHeader readPropertyHeader() override;
    const PropertyDefinition* readPropertyDefinition(const ClassDefinition& definition) override;
    bool readNextProperty(const ClassDefinition& definition, const PropertyDefinition*& property,
                          const io::TypeIdentifier*& valueType) override;
    void endProperty() override {}
    void beginList() override;
    bool isEndOfList() override { return tag_ == CompactBinaryObjectOutput::endOfListTag; }
    // Whether the list's next item, not at its end, is an object in full (nextListItemType would
    // give the object kind and read nothing).
    bool isWholeObjectItem() const noexcept
    {
        return static_cast<std::uint32_t>(tag_) > CompactBinaryObjectOutput::endOfListTag;
    }
    const io::TypeIdentifier& nextListItemType() override;
    void endList() override;

    std::vector<std::int8_t> readByteArray() override;
    std::vector<std::int16_t> readInt16Array() override;
    std::vector<std::int32_t> readInt32Array() override;
    std::vector<std::int64_t> readInt64Array() override;
    std::vector<float> readFloatArray() override;
    std::vector<double> readDoubleArray() override;
    std::vector<base::core::String> readStringArray() override;
    std::vector<bool> readBoolArray() override;

    Model* getModel() const noexcept { return model_.get(); }
    const ReadOptions* getReadOptions() const noexcept { return options_.get(); }

    // One property of a class that the read options accept, in class order, with the kind its value
    // travels as (null for a single object, whose tag tells).
    struct PlannedProperty
    {
        const PropertyDefinition* property;
        const io::TypeIdentifier* valueType;
        // The class that declares the property.
        const ClassDefinition* owner;
        // Where the class lists the property.
        std::size_t position;
        // For an attribute, the read of a value of its kind (every value arrives as its own kind
        // here); null for a relationship.
        io::OwnKindReader<CompactBinaryObjectInput> read;
        MemberKind kind;
        // For a relationship, whether it owns its targets and the class they must be of.
        bool strong;
        const ClassDefinition* targetClass;
        // For a bool or fixed-size number attribute, the store of a value from its bytes, and their
        // count; with the attributes of that sort that follow it at once, the run it starts: how
        // many they are, itself included, and their bytes (0 for any other property).
        io::FixedStore<CompactBinaryObjectInput> store = nullptr;
        std::uint32_t fixedSize = 0;
        std::uint32_t fixedRun = 0;
        std::size_t fixedRunBytes = 0;
    };

    // An object's properties in the order they arrive, and their positions in the class's list as
    // bits (position p: bit p % 64 of word p / 64).
    struct PlannedObject
    {
        std::span<const PlannedProperty> properties;
        std::span<const std::uint64_t> positions;
    };

    // All the properties of the object just begun when the input walks definition's own list,
    // taken at once: the caller reads or skips each value in turn (a single object's kind from
    // readObjectValueType), then calls endObject. Empty when the input walks another class's list
    // or a property has been taken already; then nothing is taken.
    PlannedObject takePlannedProperties(const ClassDefinition& definition) noexcept
    {
        if (cursors_.empty())
            return {};
        Cursor& cursor = cursors_.back();
        const ClassPlan& plan = *cursor.plan;
        if (plan.definition != &definition || cursor.next != plan.properties.data())
            return {};
        cursor.next = cursor.end;
        currentProperty_ = nullptr;
        return {plan.properties, plan.positions};
    }
    // The kind of a single-object property's value, from its tag.
    const io::TypeIdentifier& readObjectValueType() { return readSingleObjectType(); }

private:
    enum class State : std::uint8_t { topLevel, inObject, inList, inMap };

    struct ClassPlan
    {
        const ClassDefinition* definition;
        std::vector<PlannedProperty> properties;
        // Their positions, as PlannedObject gives them.
        std::vector<std::uint64_t> positions;
    };

    // Where the reader stands in one open object's accepted properties.
    struct Cursor
    {
        const PlannedProperty* next;
        const PlannedProperty* end;
        // The plan of the object's class, whose property list the cursor walks.
        const ClassPlan* plan;
    };

    // The class a tag or a name read for an object names, with its accepted properties, worked out
    // once per class for this input's options.
    const ClassPlan& resolvePlan(const ClassReference& reference);
    // beginObject for an object whose slot tag is read and whose class is not the one met last.
    ClassReference beginObjectOfTag();
    void beginObjectOf(const ClassPlan& plan);
    // Steps the open object's cursor on; the property it passes, as definition holds it.
    const PropertyDefinition* stepIn(const ClassDefinition& definition);
    // property's namesake in definition, a class of another model.
    static const PropertyDefinition* propertyIn(const ClassDefinition& definition,
                                                const PropertyDefinition& property);
    // The kind an object slot's tag announces: null, a reference inside or outside the graph, or
    // (any other tag) an object in full.
    static const io::TypeIdentifier& slotKindOf(std::int32_t tag) noexcept;
    // The value kind of a single-object property, from its tag.
    const io::TypeIdentifier& readSingleObjectType();
    template <class T> T readBigEndian()
    {
        const std::uint8_t* bytes = tryTake(sizeof(T));
        return bytes ? fromBigEndian<T>(bytes) : readBigEndianFromStream<T>();
    }
    template <class T> static T fromBigEndian(const std::uint8_t* bytes) noexcept
    {
        std::make_unsigned_t<T> bits;
        std::memcpy(&bits, bytes, sizeof bits);
        if constexpr (std::endian::native == std::endian::little) {
            if constexpr (sizeof bits == 2)
                bits = __builtin_bswap16(bits);
            else if constexpr (sizeof bits == 4)
                bits = __builtin_bswap32(bits);
            else
                bits = __builtin_bswap64(bits);
        }
        return static_cast<T>(bits);
    }
    template <class T> T readBigEndianFromStream();
    // A SerializationException of the text what, value and rest.
    [[noreturn]] static void fail(const char* what, std::int64_t value, const char* rest);
    std::int32_t readCount();
    base::core::String readWireString();
    template <class T> std::vector<T> readNumbers();
    void readTag() { tag_ = readBigEndian<std::int32_t>(); }
    void push(State state);
    State top() const noexcept { return states_.back(); }
    void readListTagIfInList();
    // Steps the open object's cursor on to its next property, which becomes the current one.
    const PropertyDefinition* nextProperty();

    // Reads the next byte.
    std::uint8_t readRawByte()
    {
        if (const std::uint8_t* byte = tryTake(1))
            return *byte;
        return stream_->readByte();
    }

    base::core::SmartPtr<base::core::InputStream> stream_;
    // The stream, when it reads a byte vector: values are taken from the vector directly.
    base::core::VectorInputStream* memory_;
    base::core::SmartPtr<Model> model_;
    base::core::SmartPtr<const ReadOptions> options_;
    std::vector<State> states_;
    // One per open object.
    std::vector<Cursor> cursors_;
    std::unordered_map<const ClassDefinition*, ClassPlan> plans_;
    // The class id met last, as the next object is most often of that class again, and its plan
    // (null: none).
    std::int32_t lastClassId_ = 0;
    const ClassPlan* lastPlan_ = nullptr;
    // The plans of the classes met so far by class id, for graphs whose classes alternate (a
    // timeline's notes and their expressions): a small table, a class id in the slot of its low
    // bits, the one met last in it.
    struct KnownPlan
    {
        std::int32_t classId = 0;
        const ClassPlan* plan = nullptr;
    };
    std::array<KnownPlan, 64> knownPlans_{};
    // The class of the object begun last.
    const ClassDefinition* begunClass_ = nullptr;
    // The property whose header was read last, until nextValueType takes it.
    const PropertyDefinition* currentProperty_ = nullptr;
    // Its value's kind, null for a single object.
    const io::TypeIdentifier* currentValueType_ = nullptr;
    // The slot tag already read for the item to come.
    std::int32_t tag_ = 0;
    bool endOfMap_ = false;
};

// The cursor walks the property list of the class this input resolved, so a reader that asks in
// that class, or in the class that declares the property, gets the property itself; one whose
// definition is another (of another model) looks the property up by its header.
inline const PropertyDefinition* CompactBinaryObjectInput::stepIn(const ClassDefinition& definition)
{
    Cursor& cursor = cursors_.back();
    const PlannedProperty& planned = *cursor.next++;
    currentProperty_ = planned.property;
    currentValueType_ = planned.valueType;
    return cursor.plan->definition == &definition || planned.owner == &definition
               ? planned.property
               : propertyIn(definition, *planned.property);
}

// The loop step of a whole-object read, without the calls of its three parts.
inline bool CompactBinaryObjectInput::readNextProperty(const ClassDefinition& definition,
                                                       const PropertyDefinition*& property,
                                                       const io::TypeIdentifier*& valueType)
{
    if (cursors_.empty() || cursors_.back().next == cursors_.back().end)
        return false;
    property = stepIn(definition);
    currentProperty_ = nullptr;
    valueType = currentValueType_ ? currentValueType_ : &readSingleObjectType();
    return true;
}

inline void CompactBinaryObjectInput::push(State state)
{
    if (states_.size() > maxDepth)
        fail("Objects, lists and maps are nested deeper than ", static_cast<std::int64_t>(maxDepth),
             " levels.");
    states_.push_back(state);
}

inline const io::TypeIdentifier& CompactBinaryObjectInput::slotKindOf(std::int32_t tag) noexcept
{
    switch (tag) {
    case CompactBinaryObjectOutput::nullTag:
        return io::NullObjectTypeIdentifier::instance();
    case CompactBinaryObjectOutput::referenceTag:
        return io::ObjectReferenceTypeIdentifier::instance();
    case CompactBinaryObjectOutput::externalReferenceTag:
        return io::ExternalObjectReferenceTypeIdentifier::instance();
    default:
        return io::ObjectTypeIdentifier::instance();
    }
}

inline const io::TypeIdentifier& CompactBinaryObjectInput::readSingleObjectType()
{
    readTag();
    if (tag_ == CompactBinaryObjectOutput::endOfListTag)
        fail("Expected an object value but found the tag ", tag_, ".");
    return slotKindOf(tag_);
}

inline void CompactBinaryObjectInput::endObject()
{
    if (top() != State::inObject)
        throw io::SerializationException("No object is open.");
    cursors_.pop_back();
    states_.pop_back();
    if (top() == State::inList) {
        readTag();
    } else if (top() == State::inMap) {
        endOfMap_ = readRawByte() == 0;
    }
}

inline void CompactBinaryObjectInput::beginList()
{
    push(State::inList);
    readTag();
}

// A null item has nothing after its tag: the next item's tag follows at once.
inline const io::TypeIdentifier& CompactBinaryObjectInput::nextListItemType()
{
    const io::TypeIdentifier& kind = slotKindOf(tag_);
    if (tag_ == CompactBinaryObjectOutput::nullTag)
        readTag();
    return kind;
}

inline void CompactBinaryObjectInput::endList()
{
    if (top() != State::inList)
        throw io::SerializationException("No list is open.");
    states_.pop_back();
}

// Mostly the object is of the class met last: then its plan is at hand.
inline ClassReference CompactBinaryObjectInput::beginObject()
{
    // Inside an object or a list the slot's tag has been read already.
    if (top() != State::inObject && top() != State::inList)
        readTag();
    if (lastPlan_ && tag_ == lastClassId_) {
        beginObjectOf(*lastPlan_);
        return {.classId = tag_, .name = {}};
    }
    if (const KnownPlan& known = knownPlans_[static_cast<std::uint32_t>(tag_) % knownPlans_.size()];
        known.plan && known.classId == tag_) {
        lastClassId_ = tag_;
        lastPlan_ = known.plan;
        beginObjectOf(*known.plan);
        return {.classId = tag_, .name = {}};
    }
    return beginObjectOfTag();
}

inline void CompactBinaryObjectInput::beginObjectOf(const ClassPlan& plan)
{
    push(State::inObject);
    cursors_.push_back(
        Cursor{plan.properties.data(), plan.properties.data() + plan.properties.size(), &plan});
    begunClass_ = plan.definition;
}

} // namespace olvest::core
