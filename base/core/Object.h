#pragma once

#include "base/core/String.h"

#include <atomic>
#include <cstdint>

namespace base::core {

// Empty root of the object family.
class ObjectBase
{
};

// Base of every polymorphic class of the library and of the frameworks built on it. Carries its
// own atomic reference count (no separate control block); SmartPtr is the only code that changes
// it. An object never put into a SmartPtr is never deleted by the library. Copies start at count 0.
class Object : public ObjectBase
{
public:
    Object() noexcept = default;
    Object(const Object&) noexcept {}
    Object& operator=(const Object&) noexcept { return *this; }
    // Inline, so that the destructors of objects made in great numbers do not call out for it.
    virtual ~Object() = default;

    // Default: className, "@" and the address in lower-case hexadecimal.
    virtual String toString() const;
    virtual Object* self();
    virtual const Object* self() const;
    // Asked when the count has dropped to 0: true deletes the object now; false means the object
    // has taken its deletion over and the releasing code leaves it alone.
    virtual bool prepareForDeletion();

    // The most derived class's name, as "class base::core::IOException"; template arguments that
    // are classes get the same word ("class ns::Value<class base::core::String>"). Type
    // information does not keep the `struct` keyword, so every name is given as a class.
    static String className(const Object& object);

    // Counting, for SmartPtr; full ordering so references may be taken and dropped on any thread.
    void addReference() const noexcept { referenceCount_.fetch_add(1, std::memory_order_seq_cst); }
    // The first reference of an object just made that no other thread can reach yet: a plain
    // store while the count is still 0 (the locked increment otherwise, for a constructor that
    // kept a reference to itself). The object is published to other threads later by whatever
    // hands it over, which orders this store as it orders the object's other fields.
    void addFirstReference() const noexcept
    {
        if (referenceCount_.load(std::memory_order_relaxed) == 0)
            referenceCount_.store(1, std::memory_order_relaxed);
        else
            addReference();
    }
    // Drops one reference; true when this call took the count from 1 to 0. A holder that finds the
    // count at 1 holds the only reference, which no other thread can copy or drop, so the count
    // goes to 0 without a locked instruction; the acquiring load orders the deletion after every
    // release of the object on other threads, as the locked decrement does.
    bool removeReference() const noexcept
    {
        if (referenceCount_.load(std::memory_order_acquire) == 1) {
            referenceCount_.store(0, std::memory_order_relaxed);
            return true;
        }
        return referenceCount_.fetch_sub(1, std::memory_order_seq_cst) == 1;
    }
    // For tests and diagnostics only.
    std::int32_t referenceCount() const noexcept { return referenceCount_.load(); }

private:
    mutable std::atomic<std::int32_t> referenceCount_{0};
};

} // namespace base::core
