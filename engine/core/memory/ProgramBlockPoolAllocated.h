#pragma once

#include <cstddef>

namespace engine {

// Base of the small protocol records a program makes and frees on its own threads, outside any
// engine: `new` takes them from the program's block pools (one set for the program, never an
// engine's, so that an engine's pools serve only what runs inside it), `delete` gives them back.
// No data, so it adds nothing to the record.
struct ProgramBlockPoolAllocated
{
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept;
    // Makes the program's pools now instead of at the first record: a program that must still
    // report when memory has run out makes them at its start, so that the report's records need
    // no large block then (the pools' arrays are megabytes).
    static void makePools();
};

} // namespace engine
