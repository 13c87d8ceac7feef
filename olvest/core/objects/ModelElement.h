#pragma once

#include "base/core/Object.h"
#include "base/core/SmallBlockCache.h"
#include "base/core/SmartPtr.h"

#include <cstddef>
#include <new>

namespace olvest::core {

class ClassDefinition;
class Definition;
class ModelObject;
class ModelPath;
class ModuleDefinition;

// Common base of model objects and member handles, so that both are navigated and checked alike.
// Used on the thread of the object manager that owns the tree.
class ModelElement : public base::core::Object
{
public:
    // Identity for objects; handles compare their owner and member.
    virtual bool equals(const ModelElement* element) const { return element == this; }
    virtual Definition* getDefinition() const = 0;
    virtual ModuleDefinition* getModule() const;
    // An object: the owner of its containing relationship; a handle: its owner object.
    virtual ModelObject* getParent() const = 0;
    // True when element is a proper ancestor (never for the element itself).
    virtual bool isDescendantOf(const ModelElement* element) const;
    // Whether a proper ancestor is an instance of classDefinition or of a subclass of it.
    virtual bool hasAncestorOfClass(const ClassDefinition* classDefinition) const;
    virtual ModelObject* findAncestorOfClass(const ClassDefinition* classDefinition) const;
    // The topmost ancestor; an object without parent is its own root.
    virtual ModelElement* getRoot() const = 0;
    // Where the element lies below its root (a new path per call; a root answers the shared root
    // path).
    virtual base::core::SmartPtr<ModelPath> getPath() const = 0;
    // True when no object manager owns the element's tree, or when called on that manager's thread.
    virtual bool isOnManagerThread() const;
    virtual void checkInvariants() = 0;

    // Objects and their members are made and released in great numbers (a document read, a
    // clone): their blocks come from the thread's cache of small blocks. Placement and
    // over-aligned forms stay those of the global heap.
    static void* operator new(std::size_t size) { return base::core::allocateSmallBlock(size); }
    static void operator delete(void* block, std::size_t size) noexcept
    {
        base::core::releaseSmallBlock(block, size);
    }
    static void* operator new(std::size_t size, std::align_val_t alignment)
    {
        return ::operator new(size, alignment);
    }
    static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept
    {
        ::operator delete(block, size, alignment);
    }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace olvest::core
