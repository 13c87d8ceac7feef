// Dynamic libraries on dlopen and dlsym.
#include "base/core/DynamicLibrary.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <dlfcn.h>

namespace base::core {

// An object loads one library in its life: once module_ is set, a further call returns without
// looking at the name.
void DynamicLibrary::load(const String& name)
{
    if (module_)
        return;
    void* module = dlopen(name.toUtf8().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* reason = dlerror();
        StringBuilder message;
        message << DynamicLibraryNotFoundException::dynamicLibraryMessage(name) << ": "
                << (reason ? reason : "unknown reason");
        throw DynamicLibraryNotFoundException(message.toString());
    }
    // Set before resolveSymbols(), whose getSymbol() calls need it. If those throw, the library
    // stays loaded.
    module_ = module;
    resolveSymbols();
}

void* DynamicLibrary::getSymbol(const char* name) const
{
    const char* reason = "library not loaded";
    if (module_) {
        // Clears an older error. A symbol's address may itself be null, so the error text, not the
        // address, tells failure.
        dlerror();
        void* address = dlsym(module_, name);
        reason = dlerror();
        if (!reason)
            return address;
    }
    StringBuilder message("Could not find symbol with name ");
    message << name << ": " << reason;
    throw IOException(message.toString());
}

} // namespace base::core
