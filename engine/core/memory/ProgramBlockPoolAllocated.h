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
};

} // namespace engine
