#include "olvest/io/ObjectGraph.h"

#include "olvest/io/AttributeStream.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/TypeIdentifier.h"

#include "olvest/core/attributes/AttributeDefinition.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/UnknownClassException.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include "base/core/StringBuilder.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace olvest::core {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

String text(std::initializer_list<String> parts)
{
    StringBuilder builder;
    for (const String& part : parts)
        builder.appendString(part);
    return builder.toString();
}

String decimal(std::int64_t value)
{
    StringBuilder builder;
    builder.appendLong(static_cast<long>(value));
    return builder.toString();
}

ClassDefinition* findClass(const Model& model, const ClassReference& reference)
{
    try {
        return model.findClass(reference);
    } catch (const UnknownClassNameException& unknown) {
        // Qualified-name lookups report themselves as expression errors; here the data is wrong.
        throw io::SerializationException(unknown.getMessage(), &unknown);
    }
}

// One object or list open while the graph is written.
class NestingLevel
{
public:
    explicit NestingLevel(WriteInfo& info) : info_(info) { info_.enterNesting(); }
    ~NestingLevel() { info_.leaveNesting(); }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;

private:
    WriteInfo& info_;
};

void writeProperty(ModelObject* object, const PropertyDefinition* property, const WriteOptions& options,
                   io::ObjectOutput& output, WriteInfo& info)
{
    switch (property->getMemberKind()) {
    case MemberKind::oneToOne:
    case MemberKind::movableOneToOne: {
        auto* relationship = static_cast<const OneToOneRelationshipDefinition*>(property);
        writeTarget(relationship->getTarget(object), options, output, info);
        break;
    }
    case MemberKind::oneToMany: {
        auto* relationship = static_cast<const RelationshipDefinition*>(property);
        NestingLevel list(info);
        output.beginList();
        const std::int32_t count = relationship->getCount(object);
        for (std::int32_t i = 0; i < count; ++i)
            writeTarget(relationship->getItem(object, i), options, output, info);
        output.endList();
        break;
    }
    default:
        io::writeAttributeValue(output, static_cast<const AttributeDefinition&>(*property), object);
        break;
    }
}

void writeWholeObject(ModelObject* object, const WriteOptions& options, io::ObjectOutput& output,
                      WriteInfo& info)
{
    const ClassDefinition* definition = object->getDefinition();
    NestingLevel level(info);
    info.registerObject(object);
    output.beginObject(definition->getId(), definition->getQualifiedName());
    for (const PropertyDefinition* property : definition->getProperties()) {
        if (!options.acceptsProperty(object, property))
            continue;
        output.beginProperty(property->getName(), property->getMemberId());
        writeProperty(object, property, options, output, info);
        output.endProperty();
    }
    output.endObject();
}

// Input: io::ObjectInput, or an input class that the reader then calls directly.
template <class Input> class GraphReader
{
public:
    GraphReader(Input& input, const Model& model, const ReadOptions& options)
        : input_(input), model_(model), options_(options), info_(options)
    {
    }

    SmartPtr<ModelObject> readRoot(const ClassDefinition* expectedClass)
    {
        SmartPtr<ModelObject> root(readWholeObject(expectedClass, false, false));
        // A weak relationship holds a plain pointer: an object that only weak relationships reach
        // would die with this read and leave them dangling. One that passes has another holder, so
        // the table's reference goes in the same pass.
        bool observed = root->observesDescendants();
        const std::size_t refused = info_.releaseObjectsAfterFirst(observed);
        if (const auto& objects = info_.getObjects(); refused != objects.size())
            throw io::SerializationException(
                text({"Object number ", decimal(static_cast<std::int64_t>(refused) + 1), " of class ",
                      objects[refused]->getDefinition()->getQualifiedName(),
                      " is reached only through weak relationships."}));
        // Only a graph read in full is announced: observers of its objects learn their subtrees,
        // inner observers first. Most graphs hold no observer, and then the walk would tell nobody.
        if (observed)
            root->notifyObserversInSubtree();
        return root;
    }

private:
    // owned: the object is read for a strong relationship, whose owner is the object open below it;
    // counted: for a strong or shared one. The table of read objects holds the object until the
    // read ends.
    ModelObject* readWholeObject(const ClassDefinition* expectedClass, bool owned, bool counted)
    {
        const ClassReference reference = input_.beginObject();
        const ClassDefinition* definition = input_.getBegunClass(model_);
        if (!definition)
            definition = findClass(model_, reference);
        if (expectedClass && expectedClass != definition && !definition->isSubclassOf(expectedClass))
            throw UnexpectedObjectTypeException(expectedClass, definition);
        const ReadInfo::ClassProperties& properties = info_.propertiesOf(definition);
        if (properties.abstract)
            throw CannotReadAbstractObjectException(definition);
        SmartPtr<ModelObject> created = definition->createInstance();
        if (!created)
            throw CannotReadAbstractObjectException(definition);
        created->bindRelationships();
        ModelObject* object = info_.registerObject(std::move(created));
        open_.push_back({object, owned, counted});

        if constexpr (std::is_same_v<Input, CompactBinaryObjectInput>) {
            const auto planned = input_.takePlannedProperties(*definition);
            if (!planned.positions.empty() && info_.completesWith(properties, planned.positions)) {
                readPlannedValues(object, planned.properties);
                input_.endObject();
                open_.pop_back();
                info_.finishDelivered(object, properties);
                object->afterRead(options_);
                return object;
            }
            info_.trackProperties(properties);
            if (!planned.positions.empty())
                readPlannedProperties(object, planned);
            else
                readProperties(object, *definition);
        } else {
            info_.trackProperties(properties);
            readProperties(object, *definition);
        }
        input_.endObject();
        open_.pop_back();
        info_.finishObject(object);
        object->afterRead(options_);
        return object;
    }

    void readProperties(ModelObject* object, const ClassDefinition& definition)
    {
        const PropertyDefinition* property = nullptr;
        const io::TypeIdentifier* found = nullptr;
        while (input_.readNextProperty(definition, property, found)) {
            if (property && info_.receive(property))
                readProperty(object, property, *found);
            else
                found->skip(input_);
            input_.endProperty();
        }
    }

    // The compact input walks the object's own class: each property comes with its position in
    // the class and, for an attribute, the read of its value. Where some property that the input
    // delivers is not accepted, each one is asked for, the received positions gathering in a word
    // of bits.
    void readPlannedProperties(ModelObject* object, const CompactBinaryObjectInput::PlannedObject& planned)
    {
        if (info_.acceptsAll(planned.positions)) {
            readPlannedValues(object, planned.properties);
            info_.receiveAll(planned.positions);
            return;
        }
        std::size_t word = 0;
        std::uint64_t received = 0;
        for (const auto& property : planned.properties) {
            if (!info_.acceptsAt(property.position)) {
                (property.valueType ? *property.valueType : input_.readObjectValueType()).skip(input_);
                continue;
            }
            if (property.position / 64 != word) {
                info_.receiveAll({&received, 1}, word);
                word = property.position / 64;
                received = 0;
            }
            received |= std::uint64_t{1} << (property.position % 64);
            readPlannedValue(object, property);
        }
        info_.receiveAll({&received, 1}, word);
    }

    // Every one of properties in turn. A run of bools and fixed-size numbers is taken from the
    // input at once where it can be, then each value stored; else each is read on its own.
    [[gnu::always_inline]] void
    readPlannedValues(ModelObject* object,
                      std::span<const CompactBinaryObjectInput::PlannedProperty> properties)
    {
        const auto* planned = properties.data();
        const auto* const end = planned + properties.size();
        while (planned != end) {
            if (planned->fixedRun > 1) {
                if (const std::uint8_t* bytes = input_.tryTake(planned->fixedRunBytes)) {
                    for (const auto* const last = planned + planned->fixedRun; planned != last; ++planned) {
                        planned->store(bytes, static_cast<const AttributeDefinition&>(*planned->property),
                                       object);
                        bytes += planned->fixedSize;
                    }
                    continue;
                }
            }
            readPlannedValue(object, *planned++);
        }
    }

    // An attribute comes with its read; a relationship's kind and facts are planned with it, so
    // its definition is not asked for them per object. Inline in the object's read, as the list
    // read is inline in it.
    [[gnu::always_inline]] void readPlannedValue(ModelObject* object,
                                                 const CompactBinaryObjectInput::PlannedProperty& planned)
    {
        if (planned.read)
            planned.read(input_, static_cast<const AttributeDefinition&>(*planned.property), object);
        else if (planned.kind == MemberKind::oneToMany)
            readObjectList(object, static_cast<const OneToManyRelationshipDefinition*>(planned.property),
                           *planned.valueType, planned.targetClass, planned.strong);
        else
            readSingleObject(object, static_cast<const OneToOneRelationshipDefinition*>(planned.property),
                             input_.readObjectValueType());
    }

    void readSingleObject(ModelObject* object, const OneToOneRelationshipDefinition* relationship,
                          const io::TypeIdentifier& found)
    {
        ModelObject* target = readItem(object, found, relationship);
        if (target)
            relationship->storeTarget(object, target);
        else
            relationship->acceptNull();
    }

    // targetClass and strong: the relationship's. Inline, so that an object and its list are read
    // in one stack frame: the saves and restores of a second one cost as much as the loop.
    [[gnu::always_inline]] void readObjectList(ModelObject* object,
                                               const OneToManyRelationshipDefinition* relationship,
                                               const io::TypeIdentifier& found,
                                               const ClassDefinition* targetClass, bool strong)
    {
        if (&found != &io::ObjectListTypeIdentifier::instance())
            throw io::CannotConvertTypeException(found, io::ObjectListTypeIdentifier::instance());
        input_.beginList();
        std::int64_t count = 0;
        const bool counted = strong || !relationship->isWeak();
        while (!input_.isEndOfList()) {
            ModelObject* item;
            if constexpr (std::is_same_v<Input, CompactBinaryObjectInput>)
                item = input_.isWholeObjectItem() ? readWholeObject(targetClass, strong, counted)
                                                  : readItem(object, input_.nextListItemType(), relationship);
            else
                item = readItem(object, input_.nextListItemType(), relationship);
            relationship->appendItem(object, item);
            ++count;
        }
        input_.endList();
        relationship->checkCount(count);
    }

    void readProperty(ModelObject* object, const PropertyDefinition* property,
                      const io::TypeIdentifier& found)
    {
        switch (property->getMemberKind()) {
        case MemberKind::oneToOne:
        case MemberKind::movableOneToOne:
            readSingleObject(object, static_cast<const OneToOneRelationshipDefinition*>(property), found);
            break;
        case MemberKind::oneToMany: {
            auto* relationship = static_cast<const OneToManyRelationshipDefinition*>(property);
            readObjectList(object, relationship, found, relationship->getTargetClass(),
                           relationship->isStrong());
            break;
        }
        default:
            io::readAttributeValue(input_, found, static_cast<const AttributeDefinition&>(*property), object);
            break;
        }
    }

    // A strong relationship owns its targets, so ownership must stay a tree: a back-reference may
    // not hand a strong relationship an object that has an owner already, nor the owner itself or
    // one of its owners (an ownership cycle, which would never be freed).
    void checkOwnable(ModelObject* owner, ModelObject* target,
                      const RelationshipDefinition* relationship) const
    {
        if (!target || !relationship->isStrong())
            return;
        if (target->getContainingRelationship() || ownsOrIs(target, owner))
            throw io::SerializationException(
                text({"An object of class ", target->getDefinition()->getQualifiedName(),
                      " read for relationship ", relationship->getName(), " in class ",
                      relationship->getOwnerClass()->getQualifiedName(),
                      " has an owner already or owns the object that would own it."}));
    }

    // True when candidate is object or one of its owners: the owners placed so far, and, for an
    // object still open that is read for a strong relationship, the object that will own it.
    bool ownsOrIs(const ModelObject* candidate, ModelObject* object) const
    {
        for (std::size_t steps = 0; object && steps <= info_.getObjects().size(); ++steps) {
            if (object == candidate)
                return true;
            if (ModelObject* parent = object->getParent()) {
                object = parent;
                continue;
            }
            auto open = std::find_if(open_.rbegin(), open_.rend(),
                                     [&](const OpenObject& entry) { return entry.object == object; });
            object = open != open_.rend() && open->owned && std::next(open) != open_.rend()
                         ? std::next(open)->object
                         : nullptr;
        }
        return false;
    }

    // One object-valued item of relationship in owner, or null; the read holds it until it ends.
    // Only a referenced object can break the ownership tree: one read in full here has no owner and
    // owns nothing that is open.
    ModelObject* readItem(ModelObject* owner, const io::TypeIdentifier& found,
                          const RelationshipDefinition* relationship)
    {
        if (&found == &io::NullObjectTypeIdentifier::instance())
            return nullptr;
        if (&found == &io::ObjectTypeIdentifier::instance())
            return readWholeObject(relationship->getTargetClass(), relationship->isStrong(),
                                   !relationship->isWeak());
        return readReferencedItem(owner, found, relationship);
    }

    // readItem for an item that travels as a reference: to an object of this graph or outside it.
    ModelObject* readReferencedItem(ModelObject* owner, const io::TypeIdentifier& found,
                                    const RelationshipDefinition* relationship)
    {
        ClassDefinition* targetClass = relationship->getTargetClass();
        ModelObject* target;
        if (&found == &io::ExternalObjectReferenceTypeIdentifier::instance()) {
            target = external_
                         .emplace_back(
                             options_.resolveExternalReference(relationship, input_.readExternalReference()))
                         .get();
        } else {
            const std::int32_t number = found.readAsObjectReference(input_);
            target = info_.getObject(number);
            if (!target)
                throw BadObjectReferenceException(relationship, number);
        }
        if (targetClass && !target->getDefinition()->isSubclassOf(targetClass))
            throw UnexpectedObjectTypeException(targetClass, target->getDefinition());
        checkOwnable(owner, target, relationship);
        checkCountedAcyclic(owner, target, relationship);
        return target;
    }

    // A strong or shared relationship counts its targets, and counted references in a cycle never
    // reach zero: a back-reference may not hand one an object that holds, through counted references,
    // the object that would hold it (a composite request listing itself, a list value holding the
    // list that holds it). Only a reference to an object still open can close such a cycle: an
    // object read in full holds nothing read after it.
    void checkCountedAcyclic(ModelObject* holder, ModelObject* target,
                             const RelationshipDefinition* relationship) const
    {
        if (!target || relationship->isWeak())
            return;
        const auto open = std::find_if(open_.begin(), open_.end(),
                                       [&](const OpenObject& entry) { return entry.object == target; });
        if (open == open_.end() || !holds(target, holder))
            return;
        throw io::SerializationException(text(
            {"An object of class ", target->getDefinition()->getQualifiedName(), " read for relationship ",
             relationship->getName(), " in class ", relationship->getOwnerClass()->getQualifiedName(),
             " holds the object that would hold it: a cycle of counted references."}));
    }

    // True when from reaches to through strong and shared relationships: those stored so far, and
    // from each open object to the one open above it where that is read for a counted relationship.
    bool holds(ModelObject* from, ModelObject* to) const
    {
        std::vector<ModelObject*> pending{from};
        std::unordered_set<ModelObject*> seen{from};
        std::vector<ModelObject*> targets;
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            if (object == to)
                return true;
            targets.clear();
            for (const PropertyDefinition* property : object->getDefinition()->getProperties()) {
                const MemberKind kind = property->getMemberKind();
                if (kind != MemberKind::oneToOne && kind != MemberKind::movableOneToOne &&
                    kind != MemberKind::oneToMany)
                    continue;
                auto* relationship = static_cast<const RelationshipDefinition*>(property);
                if (!relationship->isWeak())
                    relationship->collectTargets(object, targets, false);
            }
            const auto open = std::find_if(open_.begin(), open_.end(),
                                           [&](const OpenObject& entry) { return entry.object == object; });
            if (open != open_.end() && std::next(open) != open_.end() && std::next(open)->counted)
                targets.push_back(std::next(open)->object);
            for (ModelObject* target : targets)
                if (target && seen.insert(target).second)
                    pending.push_back(target);
        }
        return false;
    }

    Input& input_;
    const Model& model_;
    const ReadOptions& options_;
    ReadInfo info_;
    // The objects that external references named, held while the read runs.
    std::vector<SmartPtr<ModelObject>> external_;
    // An object begun and not yet ended; owned: read for a strong relationship, counted: for a
    // strong or shared one (the object open below it will hold it).
    struct OpenObject
    {
        ModelObject* object;
        bool owned;
        bool counted;
    };
    // Outermost first.
    std::vector<OpenObject> open_;
};

} // namespace

WriteInfo::WriteInfo(ModelObject* root) : root_(root)
{
    objects_.reserve(4096);
}

WriteInfo::~WriteInfo()
{
    for (ModelObject* object : objects_)
        object->setWriteNumber(-1);
}

void WriteInfo::registerObject(ModelObject* object)
{
    const std::int32_t number = nextNumber_++;
    if (number <= numbersInField) {
        object->setWriteNumber(static_cast<std::int16_t>(number));
    } else {
        object->setWriteNumber(0);
        numbersBeyondField_.emplace(object, number);
    }
    objects_.push_back(object);
}

std::int32_t WriteInfo::numberOf(const ModelObject* object) const
{
    const std::int16_t inField = object->getWriteNumber();
    if (inField != 0)
        return inField;
    return numbersBeyondField_.at(object);
}

void WriteInfo::enterNesting()
{
    if (depth_ >= io::maxNestingDepth)
        throw io::SerializationException(text({"Objects and lists nested deeper than ",
                                               decimal(io::maxNestingDepth), " levels cannot be written."}));
    ++depth_;
}

ReadInfo::ReadInfo(const ReadOptions& options) : options_(options)
{
    objects_.reserve(4096);
}

const ReadInfo::ClassProperties& ReadInfo::newPropertiesOf(const ClassDefinition* definition)
{
    auto [entry, isNew] = classes_.try_emplace(definition);
    ClassProperties& properties = entry->second;
    if (isNew) {
        properties.properties = &definition->getProperties();
        properties.acceptedBits.assign((properties.properties->size() + 63) / 64, 0);
        for (const PropertyDefinition* property : *properties.properties) {
            const std::size_t position = properties.accepted.size();
            const bool accepted = options_.acceptsProperty(property);
            properties.accepted.push_back(accepted);
            if (accepted)
                properties.acceptedBits[position / 64] |= std::uint64_t{1} << (position % 64);
        }
        properties.abstract = definition->isAbstract();
    }
    lastClass_ = definition;
    lastProperties_ = &properties;
    knownClasses_[slotOf(definition)] = {definition, &properties};
    return properties;
}

void ReadInfo::refuseNesting()
{
    throw io::SerializationException(
        text({"Objects are nested deeper than ", decimal(io::maxNestingDepth), " levels."}));
}

void ReadInfo::trackProperties(const ClassProperties& properties)
{
    if (tracked_ == pending_.size())
        pending_.emplace_back();
    Pending& pending = pending_[tracked_++];
    current_ = &pending;
    pending.properties = properties.properties->data();
    pending.accepted = properties.accepted.data();
    pending.acceptedBits = properties.acceptedBits.data();
    pending.count = properties.accepted.size();
    const std::size_t words = (pending.count + 63) / 64;
    if (pending.received.size() != words)
        pending.received.resize(words);
    std::fill(pending.received.begin(), pending.received.end(), 0);
    pending.next = 0;
}

bool ReadInfo::workOutDelivered(const ClassProperties& properties,
                                std::span<const std::uint64_t> delivered) const
{
    properties.deliveredPositions = delivered.data();
    properties.deliveredComplete = acceptsAll(properties.acceptedBits.data(), delivered);
    properties.leftOut.clear();
    for (std::size_t i = 0; properties.deliveredComplete && i < properties.accepted.size(); ++i) {
        if (i / 64 < delivered.size() && ((delivered[i / 64] >> (i % 64)) & 1) != 0)
            continue;
        const PropertyDefinition* property = (*properties.properties)[i];
        if (property->isRequired() && properties.accepted[i])
            properties.deliveredComplete = false;
        else
            properties.leftOut.push_back(property);
    }
    return properties.deliveredComplete;
}

void ReadInfo::reserveObjectNumber()
{
    objects_.emplace_back();
}

// A class lists each property once. Inputs deliver them in class order, mostly, so the search
// runs on from the one received last, then from the start.
bool ReadInfo::receive(const PropertyDefinition* property)
{
    Pending& pending = *current_;
    const PropertyDefinition* const* properties = pending.properties;
    std::size_t index = pending.next;
    while (index < pending.count && properties[index] != property)
        ++index;
    if (index == pending.count) {
        index = 0;
        while (index < pending.next && properties[index] != property)
            ++index;
        if (index == pending.next)
            return options_.acceptsProperty(property);
    }
    if (!pending.accepted[index])
        return false;
    pending.markReceived(index);
    pending.next = index + 1;
    return true;
}

void ReadInfo::finishObject(ModelObject* object)
{
    Pending& pending = *current_;
    for (std::size_t word = 0; word < pending.received.size(); ++word) {
        const std::size_t first = word * 64;
        const std::size_t bits = std::min<std::size_t>(pending.count - first, 64);
        std::uint64_t missing = ~pending.received[word];
        if (bits < 64)
            missing &= (std::uint64_t{1} << bits) - 1;
        for (; missing != 0; missing &= missing - 1) {
            const std::size_t i = first + static_cast<std::size_t>(std::countr_zero(missing));
            const PropertyDefinition* property = pending.properties[i];
            if (property->isRequired() && pending.accepted[i])
                throw MissingPropertyException(property);
            property->resetToDefault(object);
        }
    }
    --depth_;
    --tracked_;
    current_ = tracked_ > 0 ? &pending_[tracked_ - 1] : nullptr;
}

std::size_t ReadInfo::releaseObjectsAfterFirst(bool& observed)
{
    SmartPtr<ModelObject>* const objects = objects_.data();
    const std::size_t count = objects_.size();
    for (std::size_t i = 1; i < count; ++i) {
        ModelObject* const object = objects[i].get();
        if (!object)
            continue;
        if (object->referenceCount() == 1)
            return i;
        if (!observed)
            observed = object->observesDescendants();
        const auto dropped = SmartPtr<ModelObject>::adopt(objects[i].detach());
    }
    return count;
}

ModelObject* ReadInfo::getObject(std::int32_t number) const
{
    if (number < 1 || static_cast<std::size_t>(number) > objects_.size())
        return nullptr;
    return objects_[static_cast<std::size_t>(number) - 1].get();
}

void writeTarget(ModelObject* target, const WriteOptions& options, io::ObjectOutput& output, WriteInfo& info)
{
    if (!target)
        output.writeNull();
    else if (options.isObjectExternal(target, info.getRoot()))
        output.writeExternalReference(options.getExternalReference(target, info.getRoot()));
    else if (const std::int32_t number = info.numberOf(target); number != -1)
        output.writeObjectReference(number);
    else
        writeWholeObject(target, options, output, info);
}

void writeObject(ModelObject* root, io::ObjectOutput& output, const WriteOptions& options)
{
    WriteInfo info(root);
    writeWholeObject(root, options, output, info);
}

SmartPtr<ModelObject> readObject(io::ObjectInput& input, const Model& model,
                                 const ClassDefinition* expectedClass, const ReadOptions& options)
{
    // Every object on the wire and every document arrives through the compact binary input: its
    // calls, several per value, go to it directly.
    if (auto* compact = dynamic_cast<CompactBinaryObjectInput*>(&input))
        return GraphReader<CompactBinaryObjectInput>(*compact, model, options).readRoot(expectedClass);
    return GraphReader<io::ObjectInput>(input, model, options).readRoot(expectedClass);
}

UnexpectedObjectTypeException::UnexpectedObjectTypeException(const ClassDefinition* expected,
                                                             const ClassDefinition* found)
    : SerializationException(text({"Expected an object of type ", expected->getQualifiedName(),
                                   " but found an object of type ", found->getQualifiedName(), "."})),
      expected_(expected), found_(found)
{
}

CannotReadAbstractObjectException::CannotReadAbstractObjectException(const ClassDefinition* definition)
    : SerializationException(
          text({"Cannot read an object of abstract type ", definition->getQualifiedName(), "."})),
      definition_(definition)
{
}

MissingPropertyException::MissingPropertyException(const PropertyDefinition* property)
    : SerializationException(text({"Required property ", property->getName(), " in class ",
                                   property->getOwnerClass()->getQualifiedName(), " not found."})),
      property_(property)
{
}

} // namespace olvest::core
