#pragma once

namespace engine {

struct BlockContext;

// The routine a parent calls once per slice on one of its processables: a target and a routine
// taking the slice's context. "None" has neither and is skipped. The routine is a member function
// of the target's class (or of a base), bound at compile time through a small trampoline, so the
// record is two pointers and a call is one indirect call.
struct ProcessFunction
{
    using Routine = void (*)(void* target, const BlockContext& context);

    void* target = nullptr;
    Routine routine = nullptr;

    // {target, Member}: Member is a `void (C::*)(const BlockContext&)` and target converts to C*.
    template <auto Member, typename T> static ProcessFunction of(T* target)
    {
        using Class = typename MemberClass<decltype(Member)>::Type;
        Class* object = target;
        return {object, object ? &invoke<Member, Class> : nullptr};
    }

    bool isNone() const noexcept { return routine == nullptr; }
    void operator()(const BlockContext& context) const
    {
        if (routine)
            routine(target, context);
    }
    friend bool operator==(const ProcessFunction&, const ProcessFunction&) = default;

private:
    template <typename M> struct MemberClass;
    template <typename C> struct MemberClass<void (C::*)(const BlockContext&)>
    {
        using Type = C;
    };
    template <typename C> struct MemberClass<void (C::*)(const BlockContext&) noexcept>
    {
        using Type = C;
    };

    template <auto Member, typename Class> static void invoke(void* target, const BlockContext& context)
    {
        (static_cast<Class*>(target)->*Member)(context);
    }
};

} // namespace engine
