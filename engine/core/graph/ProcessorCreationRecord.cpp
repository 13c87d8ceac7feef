/*
 * Fills the records that tell a processor factory what to build, and makes readable class names
 * from type information.
 */
#include "engine/core/graph/ProcessorCreationRecord.h"

#include <cstdlib>
#include <cxxabi.h>

namespace engine {

PortKindList::PortKindList(std::initializer_list<PortKind> kinds)
{
    for (PortKind kind : kinds)
        append(kind);
}

bool PortKindList::append(PortKind kind) noexcept
{
    // A full list stays as it is; only the result tells the caller.
    if (count == capacity)
        return false;
    kinds[count++] = kind;
    return true;
}

ProcessorCreationRecord& makeCreationRecord(ProcessorCreationRecord& destination,
                                            const ProcessorCreator* creator, const PortKindList& inputKinds,
                                            const PortKindList& outputKinds, std::int32_t rateShift,
                                            ProcessingFormat format)
{
    destination.rateShift = rateShift;
    destination.format = format;
    destination.inputs = inputKinds;
    destination.outputs = outputKinds;
    destination.creator = creator;
    // Clears the owner of an earlier use; a caller with an owner sets it after this call.
    destination.owner = nullptr;
    return destination;
}

base::core::String demangledTypeName(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    base::core::String name(status == 0 && demangled ? demangled : type.name());
    // The demangler allocates with malloc, so free releases it; on failure the pointer is null,
    // which free accepts.
    std::free(demangled);
    return name;
}

} // namespace engine
