/*
 * Writes the start-up line to the shared standard output in two steps: the label first, then the
 * level's name together with the line end.
 */
#include "engine/core/dsp/InstructionSetReport.h"

#include "base/core/StandardStreams.h"
#include "base/core/String.h"
#include "signal/dispatch/InstructionSet.h"

namespace engine {

void printInstructionSet()
{
    base::core::standardOutput->writeText("Detected instruction set: ");
    base::core::standardOutput->writeLine(
        base::core::String(simd::instructionSetName(simd::instructionSetLevel)));
}

} // namespace engine
