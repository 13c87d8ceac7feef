#pragma once
// The typed values of the messages between the model's objects and their nodes: what the generated
// line headers (engine/mirror/messages/<module>/<Class>Line.h) pack a post into and read a record back as.
// Each C++ type has its one tag in the engine's argument record; a record whose value at a place has
// another tag does not hold that type there.

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

#include "base/core/String.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <utility>

namespace kvl::core::line {

template <class T> struct Value;

template <> struct Value<bool>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::boolean;
    static bool at(engine::Arguments& a, std::int32_t i) noexcept { return a.boolAt(i); }
    static void append(engine::Arguments& a, bool v) { a.appendBool(v); }
};
template <> struct Value<std::int32_t>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::int32;
    static std::int32_t at(engine::Arguments& a, std::int32_t i) noexcept { return a.int32At(i); }
    static void append(engine::Arguments& a, std::int32_t v) { a.appendInt32(v); }
};
template <> struct Value<std::int64_t>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::int64;
    static std::int64_t at(engine::Arguments& a, std::int32_t i) noexcept { return a.int64At(i); }
    static void append(engine::Arguments& a, std::int64_t v) { a.appendInt64(v); }
};
template <> struct Value<float>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::float32;
    static float at(engine::Arguments& a, std::int32_t i) noexcept { return a.floatAt(i); }
    static void append(engine::Arguments& a, float v) { a.appendFloat(v); }
};
template <> struct Value<double>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::float64;
    static double at(engine::Arguments& a, std::int32_t i) noexcept { return a.doubleAt(i); }
    static void append(engine::Arguments& a, double v) { a.appendDouble(v); }
};
// Another model object's node, not owned (null for none).
template <> struct Value<mirror::EngineObjectNode*>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::nodeRef;
    static mirror::EngineObjectNode* at(engine::Arguments& a, std::int32_t i) noexcept
    {
        return static_cast<mirror::EngineObjectNode*>(a.nodeRefAt(i));
    }
    static void append(engine::Arguments& a, mirror::EngineObjectNode* v) { a.appendNodeRef(v); }
};
// Any engine node, not owned (null for none): one the engine's sequencers hold, not only a model
// object's.
template <> struct Value<engine::EngineNode*>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::nodeRef;
    static engine::EngineNode* at(engine::Arguments& a, std::int32_t i) noexcept { return a.nodeRefAt(i); }
    static void append(engine::Arguments& a, engine::EngineNode* v) { a.appendNodeRef(v); }
};
// An object made for the receiver: the record owns it (and deletes it on the model thread).
template <> struct Value<engine::OwnedObject*>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::ownedObject;
    static engine::OwnedObject* at(engine::Arguments& a, std::int32_t i) noexcept
    {
        return a.ownedObjectAt(i);
    }
    static void append(engine::Arguments& a, engine::OwnedObject* v) { a.appendOwnedObject(v); }
};
template <> struct Value<void*>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::pointer;
    static void* at(engine::Arguments& a, std::int32_t i) noexcept { return a.pointerAt(i); }
    static void append(engine::Arguments& a, void* v) { a.appendPointer(v); }
};
// A block of values of any length (bytes, small records, indices): one heap block from
// engine::Arguments::allocateBlock, its size in front of the values. Made and freed on the model
// thread; a node keeps the one it was handed (swap) and gives back the one it held.
class Block
{
public:
    Block() noexcept = default;
    Block(Block&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    Block& operator=(Block&& other) noexcept
    {
        swap(other);
        return *this;
    }
    ~Block() { engine::Arguments::freeBlock(block_); }

    // A block holding a copy of the values (none for no values). Model thread.
    template <class T> static Block of(std::span<const T> values)
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= header);
        Block made;
        const std::size_t bytes = values.size_bytes();
        if (bytes == 0)
            return made;
        made.block_ = engine::Arguments::allocateBlock(header + bytes);
        std::memcpy(made.block_, &bytes, sizeof bytes);
        std::memcpy(static_cast<std::byte*>(made.block_) + header, values.data(), bytes);
        return made;
    }

    std::size_t bytes() const noexcept { return bytesOf(block_); }
    // The values as Ts (a trailing part of a T left out).
    template <class T> std::span<const T> as() const noexcept { return valuesOf<T>(block_); }
    // The same of a heap block that a record holds (null for none).
    template <class T> static std::span<const T> valuesOf(const void* block) noexcept
    {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= header);
        if (!block)
            return {};
        return {reinterpret_cast<const T*>(static_cast<const std::byte*>(block) + header),
                bytesOf(block) / sizeof(T)};
    }
    void swap(Block& other) noexcept { std::swap(block_, other.block_); }

    // The heap block itself, to go into or come out of an argument record.
    void* release() noexcept { return std::exchange(block_, nullptr); }
    static Block adopt(void* block) noexcept
    {
        Block adopted;
        adopted.block_ = block;
        return adopted;
    }

private:
    // The size in front, as much room as keeps any value after it aligned.
    static constexpr std::size_t header = alignof(std::max_align_t);
    static std::size_t bytesOf(const void* block) noexcept
    {
        std::size_t bytes = 0;
        if (block)
            std::memcpy(&bytes, block, sizeof bytes);
        return bytes;
    }
    void* block_ = nullptr;
};

// A value that the record owns, handed to its handler for the time of the call: the handler may
// keep it (swapping in the one it held, so that no thread but the model's frees), and whatever it
// leaves goes back into the record, to be let go with it on the model thread.
template <class T> class Handed
{
public:
    Handed(engine::Arguments& arguments, std::int32_t i) noexcept
        : arguments_(arguments), i_(i), value_(Value<T>::take(arguments, i))
    {
    }
    Handed(const Handed&) = delete;
    Handed& operator=(const Handed&) = delete;
    ~Handed() { Value<T>::giveBack(arguments_, i_, value_); }
    operator T&() noexcept { return value_; }

private:
    engine::Arguments& arguments_;
    std::int32_t i_;
    T value_;
};

// A string goes to its handler by reference (Handed).
template <> struct Value<base::core::String>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::string;
    static Handed<base::core::String> at(engine::Arguments& a, std::int32_t i) noexcept { return {a, i}; }
    static void append(engine::Arguments& a, base::core::String v) { a.appendString(std::move(v)); }
    static base::core::String take(engine::Arguments& a, std::int32_t i) noexcept { return a.takeString(i); }
    static void giveBack(engine::Arguments& a, std::int32_t i, base::core::String& v) noexcept
    {
        a.swapString(i, v);
    }
};
// A block goes to its handler by reference (Handed).
template <> struct Value<Block>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::ownedBlock;
    static Handed<Block> at(engine::Arguments& a, std::int32_t i) noexcept { return {a, i}; }
    static void append(engine::Arguments& a, Block v) { a.appendOwnedBlock(v.release()); }
    static Block take(engine::Arguments& a, std::int32_t i) noexcept
    {
        void* block = nullptr;
        a.swapOwnedBlock(i, block);
        return Block::adopt(block);
    }
    static void giveBack(engine::Arguments& a, std::int32_t i, Block& v) noexcept
    {
        void* block = v.release();
        a.swapOwnedBlock(i, block);
    }
};

// Whether the record holds a T at place i.
template <class T> bool holds(const engine::Arguments* arguments, std::int32_t i) noexcept
{
    return arguments && arguments->count() > i && arguments->tag(i) == Value<T>::tag;
}
// A string or a block comes as its Handed, which the handler takes as a T&.
template <class T> auto valueAt(engine::Arguments& arguments, std::int32_t i) noexcept
{
    return Value<T>::at(arguments, i);
}
// A trailing value that may be missing: `fallback` then, and for a value of another type.
template <class T> T valueOr(engine::Arguments* arguments, std::int32_t i, T fallback) noexcept
{
    return holds<T>(arguments, i) ? Value<T>::at(*arguments, i) : fallback;
}

// A record of the values, in order, from the engine's block pools (a block moves in).
template <class... T> engine::Arguments* pack(T... values)
{
    auto* arguments = new engine::Arguments;
    (Value<T>::append(*arguments, std::move(values)), ...);
    return arguments;
}

} // namespace kvl::core::line
