#pragma once

#include "base/core/Object.h"

#include <concepts>
#include <cstddef>
#include <functional>
#include <utility>

namespace base::core {

// Counted reference to an object of the family: one pointer, null allowed. Copying adds a
// reference; the last release asks the object's prepareForDeletion and deletes it on a true answer.
// A plain pointer becomes counted only where the code says so (the constructor is explicit, and
// assign names it), so that an object the library must not delete, one on the stack say, is
// never counted by accident.
template <class T> class SmartPtr
{
public:
    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    explicit SmartPtr(T* pointer) noexcept : pointer_(pointer) { addReference(); }
    SmartPtr(const SmartPtr& other) noexcept : pointer_(other.pointer_) { addReference(); }
    template <class U>
    requires std::convertible_to<U*, T*> SmartPtr(const SmartPtr<U>& other)
    noexcept : pointer_(other.get()) { addReference(); }
    SmartPtr(SmartPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    // Takes the reference over, as the plain move does: no count changes.
    template <class U>
    requires std::convertible_to<U*, T*> SmartPtr(SmartPtr<U>&& other)
    noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
    ~SmartPtr() { release(); }

    // The first reference of an object just made with new, that no other thread can see yet (its
    // constructor handed it to none, as a model object's does): cheaper than the constructor, the
    // count taken without a locked instruction.
    static SmartPtr fromNew(T* fresh) noexcept
    {
        SmartPtr pointer;
        pointer.pointer_ = fresh;
        if (fresh)
            static_cast<const Object*>(fresh)->addFirstReference();
        return pointer;
    }

    SmartPtr& operator=(const SmartPtr& other) noexcept
    {
        assign(other.pointer_);
        return *this;
    }
    SmartPtr& operator=(SmartPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = pointer_;
            pointer_ = other.pointer_;
            other.pointer_ = nullptr;
            releaseObject(old);
        }
        return *this;
    }

    // Holds pointer instead; the new reference is taken before the old one is dropped, so
    // assigning an object only the old reference keeps alive is safe.
    void assign(T* pointer) noexcept
    {
        if (pointer == pointer_)
            return;
        T* old = pointer_;
        pointer_ = pointer;
        addReference();
        releaseObject(old);
    }
    // Drops the reference and holds null.
    void reset() noexcept { assign(nullptr); }
    // Gives the reference up without dropping it: the caller keeps it by hand until adopt hands it
    // back. For holders that count only some of the pointers they keep.
    [[nodiscard]] T* detach() noexcept { return std::exchange(pointer_, nullptr); }
    // Takes over a reference that detach gave up: no count changes.
    [[nodiscard]] static SmartPtr adopt(T* pointer) noexcept
    {
        SmartPtr adopted;
        adopted.pointer_ = pointer;
        return adopted;
    }

    T* get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    T& operator*() const noexcept { return *pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    template <class U> bool operator==(const SmartPtr<U>& other) const noexcept
    {
        return pointer_ == other.get();
    }
    bool operator==(const T* other) const noexcept { return pointer_ == other; }
    bool operator==(std::nullptr_t) const noexcept { return pointer_ == nullptr; }

private:
    template <class> friend class SmartPtr;
    template <class To, class From> friend SmartPtr<To> staticPointerCast(SmartPtr<From>&& pointer) noexcept;

    void addReference() const noexcept
    {
        if (pointer_)
            static_cast<const Object*>(pointer_)->addReference();
    }
    // The release steps: the thread that takes the count from 1 to 0 asks prepareForDeletion
    // and deletes on true. The destructor leaves the pointer as it is. The test for null apart, so
    // that it stays inline where the compiler keeps the rest out of line: a holder known to be
    // empty then costs nothing.
    static void releaseObject(T* pointer) noexcept
    {
        if (pointer)
            releaseHeld(pointer);
    }
    static void releaseHeld(T* pointer) noexcept
    {
        Object* object = const_cast<Object*>(static_cast<const Object*>(pointer));
        if (object->removeReference() && object->prepareForDeletion())
            delete object;
    }
    void release() noexcept { releaseObject(pointer_); }

    T* pointer_ = nullptr;
};

// The reference of pointer, taken over as a T (pointer must hold a T or null): no count changes.
template <class T, class U> SmartPtr<T> staticPointerCast(SmartPtr<U>&& pointer) noexcept
{
    SmartPtr<T> cast;
    cast.pointer_ = static_cast<T*>(pointer.pointer_);
    pointer.pointer_ = nullptr;
    return cast;
}

// A new object of type T, counted from the start. Its constructor may have handed it to another
// thread already, so the first reference is a locked one; where the class's constructor is known
// not to, SmartPtr::fromNew saves that.
template <class T, class... Arguments> SmartPtr<T> makeCounted(Arguments&&... arguments)
{
    return SmartPtr<T>(new T(std::forward<Arguments>(arguments)...));
}

} // namespace base::core

template <class T> struct std::hash<base::core::SmartPtr<T>>
{
    std::size_t operator()(const base::core::SmartPtr<T>& p) const noexcept
    {
        return std::hash<T*>()(p.get());
    }
};
