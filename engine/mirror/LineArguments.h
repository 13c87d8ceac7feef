#pragma once
// The typed values of the messages between the model's objects and their nodes: what the generated
// line headers (engine/mirror/messages/<module>/<Class>Line.h) pack a post into and read a record back as.
// Each C++ type has its one tag in the engine's argument record; a record whose value at a place has
// another tag does not hold that type there.

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

#include "base/core/String.h"

#include <cstdint>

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
template <> struct Value<EngineObjectNode*>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::nodeRef;
    static EngineObjectNode* at(engine::Arguments& a, std::int32_t i) noexcept
    {
        return static_cast<EngineObjectNode*>(a.nodeRefAt(i));
    }
    static void append(engine::Arguments& a, EngineObjectNode* v) { a.appendNodeRef(v); }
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
// A string is taken out of the record by its handler.
template <> struct Value<base::core::String>
{
    static constexpr engine::Arguments::Tag tag = engine::Arguments::Tag::string;
    static base::core::String at(engine::Arguments& a, std::int32_t i) noexcept { return a.takeString(i); }
    static void append(engine::Arguments& a, base::core::String v) { a.appendString(std::move(v)); }
};

// Whether the record holds a T at place i.
template <class T> bool holds(const engine::Arguments* arguments, std::int32_t i) noexcept
{
    return arguments && arguments->count() > i && arguments->tag(i) == Value<T>::tag;
}
template <class T> T valueAt(engine::Arguments& arguments, std::int32_t i) noexcept
{
    return Value<T>::at(arguments, i);
}
// A trailing value that may be missing: `fallback` then, and for a value of another type.
template <class T> T valueOr(engine::Arguments* arguments, std::int32_t i, T fallback) noexcept
{
    return holds<T>(arguments, i) ? Value<T>::at(*arguments, i) : fallback;
}

// A record of the values, in order, from the engine's block pools.
template <class... T> engine::Arguments* pack(T... values)
{
    auto* arguments = new engine::Arguments;
    (Value<T>::append(*arguments, std::move(values)), ...);
    return arguments;
}

} // namespace kvl::core::line
