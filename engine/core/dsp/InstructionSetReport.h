#pragma once

namespace engine {

// Writes the start-up line that names the processor's class, "Detected instruction set: " and the
// name of simd::instructionSetLevel (see signal/dispatch/InstructionSet.h), to the process's
// standard output, and flushes it. Called once at start, after simd::detectInstructionSet.
void printInstructionSet();

} // namespace engine
