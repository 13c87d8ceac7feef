#pragma once

#include "engine/core/memory/BlockPoolAllocated.h"

#include "base/core/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine {

class EngineNode;

// What an Arguments entry may own beyond a plain block: deleted through its virtual destructor.
class OwnedObject
{
public:
    virtual ~OwnedObject() = default;
};

// The typed payload of a model-to-node message command or an audio-to-model action: up to six
// tagged 8-byte values, built on one thread and consumed on the other. The object itself comes
// from the engine's block pools and every value is stored inline, so building, sending and
// destroying one needs no heap while the pools have room.
//
// One thread owns an Arguments at a time; it crosses threads only through the engine's rings.
class Arguments : public BlockPoolAllocated
{
public:
    enum class Tag : std::uint16_t {
        none = 0,
        int32 = 1,
        int64 = 2,
        boolean = 3,
        float32 = 4,
        float64 = 5,
        ownedBlock = 6,   // freed with the Arguments (allocateBlock)
        pointer = 7,      // not owned
        nodeRef = 8,      // the engine node of another model object, not owned
        string = 9,       // one counted reference, handed to whoever takes it out
        ownedObject = 10, // an OwnedObject, deleted with the Arguments
    };
    static constexpr std::int32_t capacity = 6;

    Arguments() noexcept = default;
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;
    // Frees the owned blocks and releases a string reference that nobody took out.
    virtual ~Arguments();

    // One-value builders.
    static Arguments* withInt32(std::int32_t value);
    static Arguments* withInt64(std::int64_t value);
    static Arguments* withBool(bool value);
    static Arguments* withFloat(float value);
    static Arguments* withDouble(double value);
    static Arguments* withPointer(void* value);
    static Arguments* withNodeRef(EngineNode* node);
    static Arguments* withString(base::core::String value);

    // Appending past the sixth entry is a programming error: the value is dropped (and an
    // assertion reports it).
    void appendInt32(std::int32_t value) { appendValue(Tag::int32, value); }
    void appendInt64(std::int64_t value) { appendValue(Tag::int64, value); }
    void appendBool(bool value) { appendValue(Tag::boolean, value); }
    void appendFloat(float value) { appendValue(Tag::float32, value); }
    void appendDouble(double value) { appendValue(Tag::float64, value); }
    // Takes ownership of a block from allocateBlock.
    void appendOwnedBlock(void* block) { appendValue(Tag::ownedBlock, block); }
    void appendPointer(void* value) { appendValue(Tag::pointer, value); }
    void appendNodeRef(EngineNode* node) { appendValue(Tag::nodeRef, node); }
    void appendString(base::core::String value);
    // Takes ownership of an object made for the receiver (a set of processors, say). The receiver
    // may swap its contents with its own; whatever the object then holds is deleted with the
    // Arguments, on the thread that made them.
    void appendOwnedObject(OwnedObject* object) { appendValue(Tag::ownedObject, object); }

    // An aligned heap block for appendOwnedBlock (32-byte aligned), and its release (null: nothing).
    static void* allocateBlock(std::size_t bytes);
    static void freeBlock(void* block) noexcept;

    std::int32_t count() const noexcept { return count_; }
    Tag tag(std::int32_t i) const noexcept { return entries_[i].tag; }

    // Entry i read as the type its producer stored (the consumer knows it from the message id).
    std::int32_t int32At(std::int32_t i) const noexcept { return valueAt<std::int32_t>(i); }
    std::int64_t int64At(std::int32_t i) const noexcept { return valueAt<std::int64_t>(i); }
    bool boolAt(std::int32_t i) const noexcept { return valueAt<bool>(i); }
    float floatAt(std::int32_t i) const noexcept { return valueAt<float>(i); }
    double doubleAt(std::int32_t i) const noexcept { return valueAt<double>(i); }
    void* ownedBlockAt(std::int32_t i) const noexcept { return valueAt<void*>(i); }
    void* pointerAt(std::int32_t i) const noexcept { return valueAt<void*>(i); }
    EngineNode* nodeRefAt(std::int32_t i) const noexcept { return valueAt<EngineNode*>(i); }
    OwnedObject* ownedObjectAt(std::int32_t i) const noexcept { return valueAt<OwnedObject*>(i); }
    // Moves the string reference of entry i to the caller; the empty String when the entry holds
    // no string or it was taken already.
    base::core::String takeString(std::int32_t i) noexcept;
    // Exchanges the string of entry i with `other`, so that the value given up is freed with the
    // arguments (on the model thread); false, with nothing changed, when the entry holds no string.
    bool swapString(std::int32_t i, base::core::String& other) noexcept;
    // Exchanges the owned block of entry i with `other` (a block from allocateBlock, or null), so
    // that the block given up is freed with the arguments; false, with nothing changed, when the
    // entry holds no owned block.
    bool swapOwnedBlock(std::int32_t i, void*& other) noexcept;

private:
    struct Entry
    {
        alignas(8) std::byte value[8];
        Tag tag = Tag::none;
    };
    static_assert(sizeof(base::core::String) <= 8, "a String is one pointer");

    // The next entry, tagged; null (and an assertion report) when all six are in use.
    Entry* nextEntry(Tag tag);
    template <typename T> void appendValue(Tag tag, T value)
    {
        if (Entry* entry = nextEntry(tag))
            std::memcpy(entry->value, &value, sizeof value);
    }
    template <typename T> T valueAt(std::int32_t i) const noexcept
    {
        T value;
        std::memcpy(&value, entries_[i].value, sizeof value);
        return value;
    }
    base::core::String* stringAt(std::int32_t i) noexcept;

    Entry entries_[capacity];
    std::int32_t count_ = 0;
};

} // namespace engine
