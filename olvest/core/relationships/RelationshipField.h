#pragma once

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/OneToManyRelationship.h"
#include "olvest/core/relationships/OneToOneRelationship.h"

#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// The shared code of generated relationships: the definitions' access to the owner's field and the
// owner's holder operations (set, insert, remove, clear) that keep parent links and notify. A
// strong or shared one-to-one field is a SmartPtr<T>, a weak one a T*; a one-to-many field is a
// std::vector of either. The owner embeds one handle per relationship as a member, bound in
// bindRelationships.
//
//   class ClipRelationshipDefinition
//       : public OneToOneRelationshipField<OneToOneRelationshipDefinition, ClipSlotBase,
//                                          &ClipSlotBase::clip_, &ClipSlotBase::clipHandle_,
//                                          &ClipSlotBase::applyClip>
//
// Generated code names the facts only:
//
//   new ClipRelationship({.name = "clip", .id = 312, .kind = RelationshipDefinition::strongKind(),
//                         .elementName = "clip", .declaringClass = clipSlotClass, .targetClass = clipClass})

namespace olvest::core {

namespace relationship_field {

template <class Field> struct TargetOf;
template <class T> struct TargetOf<base::core::SmartPtr<T>>
{
    using Type = T;
};
template <class T> struct TargetOf<T*>
{
    using Type = T;
};

template <class T> ModelObject* targetOf(const base::core::SmartPtr<T>& field)
{
    return field.get();
}
template <class T> ModelObject* targetOf(T* field)
{
    return field;
}

// asTarget for a target that is not exactly a T: a subclass's, or refused.
template <class T>
[[gnu::noinline]] T* asOtherTarget(const RelationshipDefinition* definition, ModelObject* target)
{
    // A read meets many objects of a few subclasses (a timeline's notes and expressions, a lane's
    // points). For one complete type the T inside an object lies at one offset from its
    // ModelObject, so the search of the class hierarchy (string compares of type names) runs once
    // per type and thread: a small table keyed by the address of the type's type_info keeps the
    // offsets, and a miss searches again.
    struct Cast
    {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
    };
    thread_local Cast casts[16];
    const std::type_info* type = &typeid(*target);
    Cast& cast = casts[(reinterpret_cast<std::uintptr_t>(type) >> 4) % std::size(casts)];
    char* const at = reinterpret_cast<char*>(target);
    if (type == cast.type)
        return reinterpret_cast<T*>(at + cast.offset);
    if (auto* typed = dynamic_cast<T*>(target)) {
        cast = {type, reinterpret_cast<char*>(typed) - at};
        return typed;
    }
    base::core::StringBuilder text("An object of class ");
    text.appendString(target->getDefinition()->getQualifiedName());
    text.append(" cannot be a target of relationship ");
    text.appendString(definition->getName());
    text.append(" in class ");
    if (const ClassDefinition* owner = definition->getOwnerClass())
        text.appendString(owner->getQualifiedName());
    throw IllegalArgumentException(text.toString());
}

// target as T: a target of another class comes from the other process and is refused.
template <class T> T* asTarget(const RelationshipDefinition* definition, ModelObject* target)
{
    if (!target)
        return nullptr;
    // Most targets are of the field's own class: their exact type answers inline, without a search
    // of the class hierarchy.
    if (typeid(*target) == typeid(T))
        return static_cast<T*>(target);
    return asOtherTarget<T>(definition, target);
}

// Refuses (IllegalArgumentException) a strong target that is owner or one of its ancestors: the
// tree would hold itself, and every walk up or down it would never end.
[[gnu::noinline]] inline void refuseOwnAncestor(const RelationshipDefinition* definition)
{
    base::core::StringBuilder text("An object cannot be held by itself or by one of its descendants: ");
    text.append("relationship ");
    text.appendString(definition->getName());
    text.append(" in class ");
    if (const ClassDefinition* owner = definition->getOwnerClass())
        text.appendString(owner->getQualifiedName());
    throw IllegalArgumentException(text.toString());
}

inline void checkNotOwnAncestor(const RelationshipDefinition* definition, const ModelObject* owner,
                                const ModelObject* target)
{
    if (target == owner || owner->isDescendantOf(target)) [[unlikely]]
        refuseOwnAncestor(definition);
}

template <class T> void assign(base::core::SmartPtr<T>& field, T* target)
{
    field.assign(target);
}
template <class T> void assign(T*& field, T* target)
{
    field = target;
}

// The entry a list of Entry holds for target: counted for strong and shared lists, plain for weak.
template <class Entry, class T> Entry entryFor(T* target)
{
    return Entry(target);
}

template <class Owner, auto field>
using FieldType = std::remove_reference_t<decltype(std::declval<Owner&>().*field)>;

} // namespace relationship_field

// The index of the first entry of items that is item, or the count when there is none.
template <class Items> std::int32_t indexOfItem(const Items& items, const ModelObject* item)
{
    auto position = std::find_if(items.begin(), items.end(), [item](const auto& entry) {
        return relationship_field::targetOf(entry) == item;
    });
    return static_cast<std::int32_t>(position - items.begin());
}

// The generated setter of a one-to-one relationship: a different target is announced (the old
// one leaves with deleteOld), stored, linked to its parent when the relationship is strong, and
// announced to observing ancestors.
template <class Field>
void setOneToOneTarget(ModelObject* owner, OneToOneRelationship* handle, Field& field,
                       typename relationship_field::TargetOf<Field>::Type* target, bool deleteOld = true)
{
    ModelObject* old = relationship_field::targetOf(field);
    if (old == target)
        return;
    bool strong = handle->getDefinition()->isStrong();
    if (strong && target)
        relationship_field::checkNotOwnAncestor(handle->getDefinition(), owner, target);
    owner->fireOneToOneChanged(handle, target, deleteOld);
    base::core::SmartPtr<ModelObject> keep(old); // alive until it is unlinked
    if (strong && old && old->getContainingRelationship() == handle)
        old->setContainingRelationship(nullptr);
    relationship_field::assign(field, target);
    if (strong && target) {
        target->setContainingRelationship(handle);
        owner->fireDescendantAdded(target);
    }
}

// The generated insert of a one-to-many relationship; index must lie in 0..count.
template <class Items>
void insertOneToManyItem(ModelObject* owner, OneToManyRelationship* handle, Items& items,
                         typename relationship_field::TargetOf<typename Items::value_type>::Type* item,
                         std::int32_t index)
{
    OneToManyRelationshipDefinition* definition = handle->getDefinition();
    definition->checkIndex(owner, index, true);
    bool strong = definition->isStrong();
    if (strong && !item)
        throw NullValueNotAllowedException(definition);
    if (strong)
        relationship_field::checkNotOwnAncestor(definition, owner, item);
    owner->fireItemInserted(handle, item, index);
    items.insert(items.begin() + index, relationship_field::entryFor<typename Items::value_type>(item));
    if (strong) {
        item->setContainingRelationship(handle);
        owner->fireDescendantAdded(item);
    }
}

// The generated remove of a one-to-many relationship; index must lie in 0..count-1. deleted tells
// the listeners whether the item is deleted or only taken out to be put elsewhere.
template <class Items>
void removeOneToManyItem(ModelObject* owner, OneToManyRelationship* handle, Items& items, std::int32_t index,
                         bool deleted)
{
    OneToManyRelationshipDefinition* definition = handle->getDefinition();
    definition->checkIndex(owner, index, false);
    base::core::SmartPtr<ModelObject> item(relationship_field::targetOf(items[index]));
    owner->fireItemRemoved(handle, item.get(), index, deleted);
    if (definition->isStrong() && item && item->getContainingRelationship() == handle)
        item->setContainingRelationship(nullptr);
    items.erase(items.begin() + index);
}

// The generated remove with the item that the caller believes is at index: an item that is not
// there is refused (IllegalArgumentException) before anything changes, so that listeners never hear
// of one object while another leaves. A null item leaves the choice to the index.
template <class Items>
void removeOneToManyItem(ModelObject* owner, OneToManyRelationship* handle, Items& items,
                         const ModelObject* item, std::int32_t index, bool deleted)
{
    OneToManyRelationshipDefinition* definition = handle->getDefinition();
    definition->checkIndex(owner, index, false);
    if (item && relationship_field::targetOf(items[static_cast<std::size_t>(index)]) != item) {
        base::core::StringBuilder text("The item to remove is not at index ");
        text.appendInt(index);
        text.append(" of relationship ");
        text.appendString(definition->getName());
        throw IllegalArgumentException(text.toString());
    }
    removeOneToManyItem(owner, handle, items, index, deleted);
}

// The generated clear of a one-to-many relationship: every item leaves as deleted.
template <class Items>
void clearOneToManyItems(ModelObject* owner, OneToManyRelationship* handle, Items& items)
{
    owner->fireAllItemsRemoved(handle);
    Items old;
    old.swap(items);
    if (handle->getDefinition()->isStrong()) {
        for (const auto& item : old) {
            ModelObject* target = relationship_field::targetOf(item);
            if (target && target->getContainingRelationship() == handle)
                target->setContainingRelationship(nullptr);
        }
    }
}

// A generated one-to-one relationship definition. Base is OneToOneRelationshipDefinition or
// MovableOneToOneRelationshipDefinition; field and handle are Owner's target field and embedded
// handle; apply, when given, is Owner's setter for targets from the application
// (void (Owner::*)(T*)), which makes the relationship settable.
template <class Base, class Owner, auto field, auto handle, auto apply = nullptr>
class OneToOneRelationshipField : public Base
{
public:
    using Field = relationship_field::FieldType<Owner, field>;
    using Target = typename relationship_field::TargetOf<Field>::Type;
    static constexpr bool settable = !std::is_null_pointer_v<decltype(apply)>;

    using Base::Base;

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override
    {
        return base::core::SmartPtr<Member>(&(owner(object)->*handle));
    }
    ModelObject* getTarget(ModelObject* object) const override
    {
        return relationship_field::targetOf(owner(object)->*field);
    }
    void setTargetRaw(ModelObject* object, ModelObject* target) const override
    {
        relationship_field::assign(owner(object)->*field, relationship_field::asTarget<Target>(this, target));
    }
    bool isObservable() const override { return false; }
    bool isSettable() const override { return settable; }
    // Records the pointer change for the application; the field changes when the application's
    // change comes back.
    void setTarget(ModelObject* object, ModelObject* target, OneToOneRelationship* member) const override
    {
        if constexpr (settable) {
            relationship_field::asTarget<Target>(this, target);
            if (ChangeRecorder* recorder = ChangeRecorder::forObject(object))
                recorder->recordPointerChange(object, *this, target);
        } else {
            Base::setTarget(object, target, member);
        }
    }
    void setTargetThroughObject(ModelObject* object, ModelObject* target) const override
    {
        if constexpr (settable)
            (owner(object)->*apply)(relationship_field::asTarget<Target>(this, target));
        else
            Base::setTargetThroughObject(object, target);
    }

private:
    static Owner* owner(ModelObject* object) { return static_cast<Owner*>(object); }
};

// A generated movable one-to-one relationship: strong and nullable; releasing the target for a
// move empties the field without deleting the target, which its new owner takes.
template <class Owner, auto field, auto handle, auto apply = nullptr>
class MovableOneToOneRelationshipField
    : public OneToOneRelationshipField<MovableOneToOneRelationshipDefinition, Owner, field, handle, apply>
{
public:
    using OneToOneRelationshipField<MovableOneToOneRelationshipDefinition, Owner, field, handle,
                                    apply>::OneToOneRelationshipField;

    void releaseTargetForMove(ModelObject* object) const override
    {
        auto* owner = static_cast<Owner*>(object);
        setOneToOneTarget(owner, &(owner->*handle), owner->*field, nullptr, false);
    }
};

// A generated one-to-many relationship definition. items and handle are Owner's item vector and
// embedded handle; insert (void (Owner::*)(T*, std::int32_t)), remove
// (void (Owner::*)(T*, std::int32_t, bool) or (std::int32_t, bool)) and clear (void (Owner::*)()), when
// given, are Owner's holder operations that the application may call. Indexes are checked before they reach
// Owner.
template <class Owner, auto items, auto handle, auto insert = nullptr, auto remove = nullptr,
          auto clear = nullptr>
class OneToManyRelationshipField : public OneToManyRelationshipDefinition
{
public:
    using Items = relationship_field::FieldType<Owner, items>;
    using Target = typename relationship_field::TargetOf<typename Items::value_type>::Type;

    using OneToManyRelationshipDefinition::OneToManyRelationshipDefinition;

    base::core::SmartPtr<Member> createMember(ModelObject* object) const override
    {
        return base::core::SmartPtr<Member>(&(owner(object)->*handle));
    }
    std::int32_t getCount(ModelObject* object) const override
    {
        return static_cast<std::int32_t>((owner(object)->*items).size());
    }
    std::int32_t indexOf(ModelObject* object, ModelObject* item) const override
    {
        return indexOfItem(owner(object)->*items, item);
    }
    bool isObservable() const override { return false; }
    void insertItem(ModelObject* object, ModelObject* item, std::int32_t index) const override
    {
        if constexpr (!std::is_null_pointer_v<decltype(insert)>) {
            checkIndex(object, index, true);
            (owner(object)->*insert)(relationship_field::asTarget<Target>(this, item), index);
        } else {
            OneToManyRelationshipDefinition::insertItem(object, item, index);
        }
    }
    void removeItem(ModelObject* object, ModelObject* item, std::int32_t index, bool deleted) const override
    {
        if constexpr (!std::is_null_pointer_v<decltype(remove)>) {
            checkIndex(object, index, false);
            // Generated owners take the item too and refuse one that is not at index; older ones
            // take the index only.
            if constexpr (std::is_invocable_v<decltype(remove), Owner*, Target*, std::int32_t, bool>) {
                if (item && !dynamic_cast<Target*>(item))
                    relationship_field::asTarget<Target>(this, item); // refuses it
                (owner(object)->*remove)(dynamic_cast<Target*>(item), index, deleted);
            } else
                (owner(object)->*remove)(index, deleted);
        } else {
            OneToManyRelationshipDefinition::removeItem(object, item, index, deleted);
        }
    }
    bool canRemoveItems() const override { return !std::is_null_pointer_v<decltype(remove)>; }
    void removeAllItems(ModelObject* object) const override
    {
        if constexpr (!std::is_null_pointer_v<decltype(clear)>)
            (owner(object)->*clear)();
        else
            OneToManyRelationshipDefinition::removeAllItems(object);
    }

protected:
    ModelObject* itemAt(ModelObject* object, std::int32_t index) const override
    {
        return relationship_field::targetOf((owner(object)->*items)[static_cast<std::size_t>(index)]);
    }
    void appendItemLinked(ModelObject* object, ModelObject* item) const override
    {
        // Most items are of the field's own class and find room in the list: they take no call.
        // The type records are compared by address, without the name comparison that records from
        // different libraries need (those take the slow path, which makes it). The item's type is
        // exactly Target, so Target's own setContainingRelationship is the one a virtual call would
        // reach.
        Items& list = owner(object)->*items;
        if (item && &typeid(*item) == &typeid(Target) && list.size() != list.capacity()) [[likely]] {
            auto* target = static_cast<Target*>(item);
            // Stored empty, then set: the count's atomic operation comes after the list's bounds
            // are used, rather than making the compiler read them again.
            relationship_field::assign(list.emplace_back(), target);
            if (this->builtStrong())
                target->Target::setContainingRelationship(&(owner(object)->*handle));
            return;
        }
        appendItemSlowly(object, item);
    }

private:
    static constexpr std::size_t firstCapacity = 8;

    static Owner* owner(ModelObject* object) { return static_cast<Owner*>(object); }

    // appendItemLinked for a null item, one of another class, or a full list.
    [[gnu::noinline]] void appendItemSlowly(ModelObject* object, ModelObject* item) const
    {
        const bool strong = this->builtStrong();
        if (strong && !item)
            this->refuseNullItem();
        Target* target = relationship_field::asTarget<Target>(this, item);
        Items& list = owner(object)->*items;
        // A list that is read or copied item by item starts with room for a few, rather than
        // growing through one and two.
        if (list.capacity() == 0)
            list.reserve(firstCapacity);
        list.push_back(relationship_field::entryFor<typename Items::value_type>(target));
        if (strong)
            target->setContainingRelationship(&(owner(object)->*handle));
    }
};

} // namespace olvest::core
