#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <typeinfo>

namespace olvest::core {

// dynamic_cast<T*>(object) for walks over many objects of a few complete types (a document's
// notes and their expressions, a lane's points). For one complete type the T inside an object lies
// at one offset from the object's address, or there is none, so the search of the class hierarchy
// (string compares of type names across libraries) runs once per type and thread: a small table
// keyed by the address of the type's type_info keeps the outcome, and a miss searches again.
// object must not be null.
template <class T, class From> T* castByType(From* object)
{
    struct Cast
    {
        const std::type_info* type = nullptr;
        std::ptrdiff_t offset = 0;
        bool is = false;
    };
    thread_local Cast casts[16];
    const std::type_info* type = &typeid(*object);
    Cast& cast = casts[(reinterpret_cast<std::uintptr_t>(type) >> 4) % std::size(casts)];
    char* const at = reinterpret_cast<char*>(object);
    if (type == cast.type)
        return cast.is ? reinterpret_cast<T*>(at + cast.offset) : nullptr;
    T* typed = dynamic_cast<T*>(object);
    cast = {type, typed ? reinterpret_cast<char*>(typed) - at : 0, typed != nullptr};
    return typed;
}

} // namespace olvest::core
