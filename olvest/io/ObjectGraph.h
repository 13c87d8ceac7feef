#pragma once

#include "olvest/io/ObjectInput.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/ObjectOutput.h"

#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/members/PropertyException.h"

#include "base/core/SmartPtr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

// Writing and reading whole object graphs through an object output or input, driven by the class
// and property definitions. Objects are numbered in the order they are begun, the root being 1; an
// object met again (through any relationship kind) travels as a back-reference to its number.

namespace olvest::core {

class ClassDefinition;
class Model;
class ModelObject;
class PropertyDefinition;
class RelationshipDefinition;

// The numbering of one graph being written. A number lives in the object's 16-bit write number
// while it fits; an object numbered beyond that holds the mark 0 there and its number in a side
// table, so graphs of any size can be written (the wire carries 32-bit numbers). The destructor
// sets every write number back to -1, also when the write fails.
class WriteInfo
{
public:
    // The largest number that the objects' own field holds.
    static constexpr std::int32_t numbersInField = 32767;

    explicit WriteInfo(ModelObject* root);
    ~WriteInfo();
    WriteInfo(const WriteInfo&) = delete;
    WriteInfo& operator=(const WriteInfo&) = delete;

    ModelObject* getRoot() const noexcept { return root_; }
    // Gives object the next number.
    void registerObject(ModelObject* object);
    // The number object was given in this graph, or -1 when it has none yet.
    std::int32_t numberOf(const ModelObject* object) const;
    // An object or list begins or ends; nesting deeper than readers accept is refused.
    void enterNesting();
    void leaveNesting() noexcept { --depth_; }

private:
    ModelObject* root_;
    std::int32_t nextNumber_ = 1;
    std::int32_t depth_ = 0;
    std::vector<ModelObject*> objects_;
    std::unordered_map<const ModelObject*, std::int32_t> numbersBeyondField_;
};

// The objects of one graph being read, by number, and the properties each open object has not
// received yet.
class ReadInfo
{
public:
    // What the reader works out once per class: its properties, whether the options accept each,
    // and, for an input that delivers a fixed set of them, what finishing an object then takes.
    struct ClassProperties
    {
        const std::vector<PropertyDefinition*>* properties;
        std::vector<std::uint8_t> accepted;
        // The same as bits, 64 a word.
        std::vector<std::uint64_t> acceptedBits;
        bool abstract = false;
        // The delivered positions that the fields below were worked out for (null: none yet).
        mutable const std::uint64_t* deliveredPositions = nullptr;
        // Whether the options accept every delivered property and no required property that they
        // accept is left out: then an object is finished by resetting the left-out ones.
        mutable bool deliveredComplete = false;
        mutable std::vector<const PropertyDefinition*> leftOut;
    };

    explicit ReadInfo(const ReadOptions& options);

    // The class's entry, worked out on its first object.
    const ClassProperties& propertiesOf(const ClassDefinition* definition)
    {
        if (definition == lastClass_)
            return *lastProperties_;
        if (const KnownClass& known = knownClasses_[slotOf(definition)]; known.definition == definition) {
            lastClass_ = definition;
            lastProperties_ = known.properties;
            return *known.properties;
        }
        return newPropertiesOf(definition);
    }
    // The object gets the next number, and the table holds it until the read ends; it is open until
    // finishObject or finishDelivered.
    ModelObject* registerObject(base::core::SmartPtr<ModelObject> object)
    {
        // Deeper input is refused rather than allowed to exhaust the stack.
        if (depth_ >= io::maxNestingDepth)
            refuseNesting();
        ++depth_;
        return objects_.emplace_back(std::move(object)).get();
    }
    // The class's properties become the pending list of the object registered last.
    void trackProperties(const ClassProperties& properties);
    // Keeps the numbering aligned with the writer's for an object that was skipped.
    void reserveObjectNumber();
    // Whether the options accept property; if so, the open object has received it and it is no
    // longer pending.
    bool receive(const PropertyDefinition* property);
    // Whether the options accept the property at position in the open object's class's list.
    bool acceptsAt(std::size_t position) const noexcept { return current_->accepted[position] != 0; }
    // Whether the options accept every property of the open object's class whose position is set
    // in positions (bit p % 64 of word p / 64).
    bool acceptsAll(std::span<const std::uint64_t> positions) const noexcept
    {
        return acceptsAll(current_->acceptedBits, positions);
    }
    // The open object has received the properties whose positions are set in positions (its words
    // standing for words first on), all of them properties that the options accept.
    void receiveAll(std::span<const std::uint64_t> positions, std::size_t first = 0) noexcept
    {
        for (std::size_t word = 0; word < positions.size(); ++word)
            current_->received[first + word] |= positions[word];
    }
    // The pending properties of the object just read: a required one that the options accept is
    // missing (MissingPropertyException); the others reset to their defaults.
    void finishObject(ModelObject* object);
    // Whether an object of the class whose properties arrive exactly at delivered (positions as
    // bits) is finished by finishDelivered; else its properties are tracked one by one.
    bool completesWith(const ClassProperties& properties, std::span<const std::uint64_t> delivered) const
    {
        // The input delivers the same positions for every object of a class: worked out once.
        return properties.deliveredPositions == delivered.data() ? properties.deliveredComplete
                                                                 : workOutDelivered(properties, delivered);
    }
    // finishObject for an object of a class that completesWith its delivered properties, once they
    // have all been read: the left-out properties reset to their defaults.
    void finishDelivered(ModelObject* object, const ClassProperties& properties)
    {
        for (const PropertyDefinition* property : properties.leftOut)
            property->resetToDefault(object);
        --depth_;
    }
    // Object number n, or null when n is not a number given out (or names a skipped object or one
    // released).
    ModelObject* getObject(std::int32_t number) const;
    const std::vector<base::core::SmartPtr<ModelObject>>& getObjects() const noexcept { return objects_; }
    // Drops the table's references to the objects after the first, in number order, up to one
    // that nothing else holds: its index (number - 1), it and those after staying in the table;
    // the table's size when all went. observed becomes true where a dropped one observes its
    // descendants.
    std::size_t releaseObjectsAfterFirst(bool& observed);

private:
    // Per open object whose properties are tracked one by one, innermost last: its class's
    // properties (count of them, each with whether the options accept it), which of them it has
    // received, and where the next one is looked for first.
    struct Pending
    {
        const PropertyDefinition* const* properties = nullptr;
        const std::uint8_t* accepted = nullptr;
        const std::uint64_t* acceptedBits = nullptr;
        std::size_t count = 0;
        // One bit per property, 64 a word.
        std::vector<std::uint64_t> received;
        std::size_t next = 0;

        void markReceived(std::size_t index) noexcept
        {
            received[index / 64] |= std::uint64_t{1} << (index % 64);
        }
    };

    static bool acceptsAll(const std::uint64_t* accepted, std::span<const std::uint64_t> positions) noexcept
    {
        for (std::size_t word = 0; word < positions.size(); ++word)
            if ((positions[word] & ~accepted[word]) != 0)
                return false;
        return true;
    }
    const ClassProperties& newPropertiesOf(const ClassDefinition* definition);
    [[noreturn]] static void refuseNesting();
    bool workOutDelivered(const ClassProperties& properties, std::span<const std::uint64_t> delivered) const;

    const ReadOptions& options_;
    std::vector<base::core::SmartPtr<ModelObject>> objects_;
    std::unordered_map<const ClassDefinition*, ClassProperties> classes_;
    const ClassDefinition* lastClass_ = nullptr;
    const ClassProperties* lastProperties_ = nullptr;
    // The classes met so far, for graphs whose classes alternate (a timeline's notes and their
    // expressions): a small table, a class in the slot of its address's bits, the one met last in it.
    struct KnownClass
    {
        const ClassDefinition* definition = nullptr;
        const ClassProperties* properties = nullptr;
    };
    static constexpr std::size_t knownClassSlots = 64;
    std::array<KnownClass, knownClassSlots> knownClasses_{};
    static std::size_t slotOf(const ClassDefinition* definition)
    {
        return (reinterpret_cast<std::uintptr_t>(definition) >> 6) % knownClassSlots;
    }
    // Objects open, all of them: the nesting depth.
    std::int32_t depth_ = 0;
    std::vector<Pending> pending_;
    // Entries of pending_ in use.
    std::size_t tracked_ = 0;
    // pending_[tracked_ - 1], while a tracked object is open.
    Pending* current_ = nullptr;
};

// Writes the graph below root: root in full, then depth first every object it reaches that the
// graph has not met yet.
void writeObject(ModelObject* root, io::ObjectOutput& output, const WriteOptions& options);
// One object-valued value: null, an external reference, a back-reference or the object in full.
void writeTarget(ModelObject* target, const WriteOptions& options, io::ObjectOutput& output, WriteInfo& info);

// Reads one graph whose root is expectedClass or a subclass of it; classes are resolved in model.
// Every failure is a SerializationException (or one of the stream's own errors); nothing that was
// read is kept then.
base::core::SmartPtr<ModelObject> readObject(io::ObjectInput& input, const Model& model,
                                             const ClassDefinition* expectedClass,
                                             const ReadOptions& options);

// An object of a class that is not the one expected nor one of its subclasses.
class UnexpectedObjectTypeException : public SerializationException
{
public:
    UnexpectedObjectTypeException(const ClassDefinition* expected, const ClassDefinition* found);
    UnexpectedObjectTypeException* clone() const override { return new UnexpectedObjectTypeException(*this); }

    const ClassDefinition* getExpectedClass() const noexcept { return expected_; }
    const ClassDefinition* getFoundClass() const noexcept { return found_; }

private:
    const ClassDefinition* expected_;
    const ClassDefinition* found_;
};

class CannotReadAbstractObjectException : public SerializationException
{
public:
    explicit CannotReadAbstractObjectException(const ClassDefinition* definition);
    CannotReadAbstractObjectException* clone() const override
    {
        return new CannotReadAbstractObjectException(*this);
    }

    const ClassDefinition* getClassDefinition() const noexcept { return definition_; }

private:
    const ClassDefinition* definition_;
};

// A required property that the options accept and the input did not deliver.
class MissingPropertyException : public SerializationException
{
public:
    explicit MissingPropertyException(const PropertyDefinition* property);
    MissingPropertyException* clone() const override { return new MissingPropertyException(*this); }

    const PropertyDefinition* getPropertyDefinition() const noexcept { return property_; }

private:
    const PropertyDefinition* property_;
};

} // namespace olvest::core
