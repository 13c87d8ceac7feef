#include "olvest/io/ObjectGraph.h"

#include "olvest/io/AttributeStream.h"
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
#include <iterator>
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

class GraphReader
{
public:
    GraphReader(io::ObjectInput& input, const Model& model, const ReadOptions& options)
        : input_(input), model_(model), options_(options)
    {
    }

    SmartPtr<ModelObject> readRoot(const ClassDefinition* expectedClass)
    {
        SmartPtr<ModelObject> root = readWholeObject(expectedClass, false);
        // A weak relationship holds a plain pointer: an object that only weak relationships reach
        // would die with this read and leave them dangling.
        const auto& objects = info_.getObjects();
        for (std::size_t i = 1; i < objects.size(); ++i) {
            if (objects[i] && objects[i]->referenceCount() == 1)
                throw io::SerializationException(
                    text({"Object number ", decimal(static_cast<std::int64_t>(i) + 1), " of class ",
                          objects[i]->getDefinition()->getQualifiedName(),
                          " is reached only through weak relationships."}));
        }
        // Only a graph read in full is announced: observers of its objects learn their subtrees,
        // inner observers first.
        root->notifyObserversInSubtree();
        return root;
    }

private:
    // owned: the object is read for a strong relationship, whose owner is the object open below it.
    SmartPtr<ModelObject> readWholeObject(const ClassDefinition* expectedClass, bool owned)
    {
        const ClassReference reference = input_.beginObject();
        const ClassDefinition* definition = input_.getBegunClass(model_);
        if (!definition)
            definition = findClass(model_, reference);
        if (expectedClass && !definition->isSubclassOf(expectedClass))
            throw UnexpectedObjectTypeException(expectedClass, definition);
        if (definition->isAbstract())
            throw CannotReadAbstractObjectException(definition);
        SmartPtr<ModelObject> object = definition->createInstance();
        if (!object)
            throw CannotReadAbstractObjectException(definition);
        object->bindRelationships();
        info_.registerObject(object.get(), definition);
        open_.push_back({object.get(), owned});

        const PropertyDefinition* property = nullptr;
        const io::TypeIdentifier* found = nullptr;
        while (input_.readNextProperty(*definition, property, found)) {
            if (!property || !options_.acceptsProperty(property)) {
                found->skip(input_);
            } else {
                info_.markReceived(property);
                readProperty(object.get(), property, *found);
            }
            input_.endProperty();
        }
        input_.endObject();
        open_.pop_back();
        info_.finishObject(object.get(), options_);
        object->afterRead(options_);
        return object;
    }

    void readProperty(ModelObject* object, const PropertyDefinition* property,
                      const io::TypeIdentifier& found)
    {
        switch (property->getMemberKind()) {
        case MemberKind::oneToOne:
        case MemberKind::movableOneToOne: {
            auto* relationship = static_cast<const OneToOneRelationshipDefinition*>(property);
            SmartPtr<ModelObject> target = readItem(object, found, relationship);
            if (target)
                relationship->storeTarget(object, target.get());
            else
                relationship->acceptNull();
            break;
        }
        case MemberKind::oneToMany: {
            auto* relationship = static_cast<const OneToManyRelationshipDefinition*>(property);
            if (&found != &io::ObjectListTypeIdentifier::instance())
                throw io::CannotConvertTypeException(found, io::ObjectListTypeIdentifier::instance());
            input_.beginList();
            std::int64_t count = 0;
            while (!input_.isEndOfList()) {
                const io::TypeIdentifier& itemType = input_.nextListItemType();
                SmartPtr<ModelObject> item = readItem(object, itemType, relationship);
                relationship->appendItem(object, item.get());
                ++count;
            }
            input_.endList();
            relationship->checkCount(count);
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
                                     [&](const auto& entry) { return entry.first == object; });
            object = open != open_.rend() && open->second && std::next(open) != open_.rend()
                         ? std::next(open)->first
                         : nullptr;
        }
        return false;
    }

    // One object-valued item of relationship in owner, or null. Only a referenced object can break
    // the ownership tree: one read in full here has no owner and owns nothing that is open.
    SmartPtr<ModelObject> readItem(ModelObject* owner, const io::TypeIdentifier& found,
                                   const RelationshipDefinition* relationship)
    {
        ClassDefinition* targetClass = relationship->getTargetClass();
        if (&found == &io::NullObjectTypeIdentifier::instance())
            return nullptr;
        if (&found == &io::ObjectTypeIdentifier::instance())
            return readWholeObject(targetClass, relationship->isStrong());
        SmartPtr<ModelObject> target;
        if (&found == &io::ExternalObjectReferenceTypeIdentifier::instance()) {
            target = options_.resolveExternalReference(relationship, input_.readExternalReference());
        } else {
            const std::int32_t number = found.readAsObjectReference(input_);
            target = SmartPtr<ModelObject>(info_.getObject(number));
            if (!target)
                throw BadObjectReferenceException(relationship, number);
        }
        if (targetClass && !target->getDefinition()->isSubclassOf(targetClass))
            throw UnexpectedObjectTypeException(targetClass, target->getDefinition());
        checkOwnable(owner, target.get(), relationship);
        return target;
    }

    io::ObjectInput& input_;
    const Model& model_;
    const ReadOptions& options_;
    ReadInfo info_;
    // The objects begun and not yet ended, outermost first, each with whether it is read for a
    // strong relationship.
    std::vector<std::pair<ModelObject*, bool>> open_;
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

ReadInfo::ReadInfo()
{
    objects_.reserve(4096);
}

void ReadInfo::registerObject(ModelObject* object, const ClassDefinition* definition)
{
    // Deeper input is refused rather than allowed to exhaust the stack.
    if (depth_ + 1 >= io::maxNestingDepth)
        throw io::SerializationException(
            text({"Objects are nested deeper than ", decimal(io::maxNestingDepth), " levels."}));
    ++depth_;
    objects_.emplace_back(object);
    if (static_cast<std::size_t>(depth_) == pending_.size())
        pending_.emplace_back().properties.reserve(1024);
    Pending& pending = pending_[static_cast<std::size_t>(depth_)];
    pending.properties.assign(definition->getProperties().begin(), definition->getProperties().end());
    pending.next = 0;
}

void ReadInfo::reserveObjectNumber()
{
    objects_.emplace_back();
}

// A class lists each property once. Inputs deliver them in class order, mostly, so the search
// starts after the one received last.
void ReadInfo::markReceived(const PropertyDefinition* property)
{
    Pending& pending = pending_[static_cast<std::size_t>(depth_)];
    auto& properties = pending.properties;
    auto entry = pending.next < properties.size() && properties[pending.next] == property
                     ? properties.begin() + static_cast<std::ptrdiff_t>(pending.next)
                     : std::find(properties.begin(), properties.end(), property);
    if (entry == properties.end())
        return;
    *entry = nullptr;
    pending.next = static_cast<std::size_t>(entry - properties.begin()) + 1;
}

void ReadInfo::finishObject(ModelObject* object, const ReadOptions& options)
{
    auto& pending = pending_[static_cast<std::size_t>(depth_)].properties;
    for (const PropertyDefinition* property : pending) {
        if (!property)
            continue;
        if (property->isRequired() && options.acceptsProperty(property))
            throw MissingPropertyException(property);
        property->resetToDefault(object);
    }
    pending.clear();
    --depth_;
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
    return GraphReader(input, model, options).readRoot(expectedClass);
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
