#pragma once

// Native objects cross to the Java side as handles: the object's address as a signed integer of
// pointer width, widened to a Java long with sign extension; 0 is no object. A handle comes back
// unchanged and is read without a check: the Java side keeps each one with the object that owns
// it and frees it once.
#include <jni.h>

#include <cstdint>

namespace native {

template <typename T> jlong toHandle(T* object) noexcept
{
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(object));
}

template <typename T> T* fromHandle(jlong handle) noexcept
{
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(handle));
}

} // namespace native
