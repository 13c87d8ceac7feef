#pragma once

#include "base/core/String.h"

namespace base::core {

// A shared library loaded by name, once, and never unloaded. A subclass fetches its functions in
// resolveSymbols, which load calls right after loading. Process-wide instances are constant
// initialised, so they exist before any other code runs. Not guarded: one thread loads.
class DynamicLibrary
{
public:
    constexpr DynamicLibrary() noexcept = default;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    virtual ~DynamicLibrary() = default;

    // Loads the library through the system's search (dlopen) unless one is loaded already (the name
    // is then not compared), then calls resolveSymbols. DynamicLibraryNotFoundException
    // "Could not load dynamic library with name " + the name in double quotes + ": " + the loader's
    // text. The library stays loaded when resolveSymbols throws, and a later load does nothing.
    void load(const String& name);

    // The address of an exported symbol. IOException "Could not find symbol with name " + name
    // (+ ": " + the loader's text) when there is no such symbol or nothing is loaded.
    void* getSymbol(const char* name) const;

    bool isLoaded() const noexcept { return module_ != nullptr; }

protected:
    // Fetches the subclass's functions with getSymbol; the default fetches nothing.
    virtual void resolveSymbols() {}

private:
    void* module_ = nullptr;
};

} // namespace base::core
