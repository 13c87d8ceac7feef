/*
 * Handles the entries that own something, which the header's plain byte copies cannot manage by
 * themselves. An append claims a slot through nextEntry, which writes the tag. From then on that
 * tag decides whether the slot may be taken from or swapped here, and how the destructor disposes
 * of it. Taking or swapping leaves the tag unchanged, so whatever an entry holds at the end is
 * still released exactly once.
 */
#include "engine/core/graph/Arguments.h"

#include "base/core/Assertion.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace engine {

namespace {

// Shared by allocation and release, because memory from an aligned operator new must be returned
// with the same alignment.
constexpr std::align_val_t ownedBlockAlignment{32};

} // namespace

Arguments::~Arguments()
{
    // Stops at count_ because the value bytes of later slots were never initialised.
    for (std::int32_t i = 0; i < count_; ++i) {
        if (entries_[i].tag == Tag::ownedBlock)
            ::operator delete(valueAt<void*>(i), ownedBlockAlignment);
        else if (entries_[i].tag == Tag::string)
            std::destroy_at(stringAt(i));
        else if (entries_[i].tag == Tag::ownedObject)
            delete valueAt<OwnedObject*>(i);
    }
}

void* Arguments::allocateBlock(std::size_t bytes)
{
    return ::operator new(bytes, ownedBlockAlignment);
}

void Arguments::freeBlock(void* block) noexcept
{
    ::operator delete(block, ownedBlockAlignment);
}

bool Arguments::swapOwnedBlock(std::int32_t i, void*& other) noexcept
{
    if (i < 0 || i >= count_ || entries_[i].tag != Tag::ownedBlock)
        return false;
    // A null `other` simply leaves the entry null, which the destructor's operator delete accepts.
    void* held = valueAt<void*>(i);
    std::memcpy(entries_[i].value, &other, sizeof other);
    other = held;
    return true;
}

Arguments::Entry* Arguments::nextEntry(Tag tag)
{
    BASE_ASSERT_MESSAGE(count_ < capacity, base::core::String("Illegal state: more than six arguments"));
    // Still needed when assertions are off: entries_[6] would lie past the array.
    if (count_ == capacity)
        return nullptr;
    Entry& entry = entries_[count_++];
    entry.tag = tag;
    return &entry;
}

base::core::String* Arguments::stringAt(std::int32_t i) noexcept
{
    return std::launder(reinterpret_cast<base::core::String*>(entries_[i].value));
}

void Arguments::appendString(base::core::String value)
{
    // The slot is raw bytes, so the String is constructed there; assigning would treat garbage as
    // a live String.
    if (Entry* entry = nextEntry(Tag::string))
        new (entry->value) base::core::String(std::move(value));
}

base::core::String Arguments::takeString(std::int32_t i) noexcept
{
    // The bounds are tested first, so a bad index never reads a tag.
    if (i < 0 || i >= count_ || entries_[i].tag != Tag::string)
        return {};
    return std::move(*stringAt(i)); // leaves the empty String behind
}

bool Arguments::swapString(std::int32_t i, base::core::String& other) noexcept
{
    if (i < 0 || i >= count_ || entries_[i].tag != Tag::string)
        return false;
    std::swap(*stringAt(i), other);
    return true;
}

namespace {

template <typename T> Arguments* single(void (Arguments::*append)(T), T value)
{
    // The caller owns the result and must delete it.
    auto* arguments = new Arguments;
    (arguments->*append)(std::move(value));
    return arguments;
}

} // namespace

Arguments* Arguments::withInt32(std::int32_t value)
{
    return single(&Arguments::appendInt32, value);
}

Arguments* Arguments::withInt64(std::int64_t value)
{
    return single(&Arguments::appendInt64, value);
}

Arguments* Arguments::withBool(bool value)
{
    return single(&Arguments::appendBool, value);
}

Arguments* Arguments::withFloat(float value)
{
    return single(&Arguments::appendFloat, value);
}

Arguments* Arguments::withDouble(double value)
{
    return single(&Arguments::appendDouble, value);
}

Arguments* Arguments::withPointer(void* value)
{
    return single(&Arguments::appendPointer, value);
}

Arguments* Arguments::withNodeRef(EngineNode* node)
{
    return single(&Arguments::appendNodeRef, node);
}

Arguments* Arguments::withString(base::core::String value)
{
    return single(&Arguments::appendString, std::move(value));
}

} // namespace engine
