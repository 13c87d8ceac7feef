#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PhasemodOscillatorBankAtomBase.h"

#include <cstdint>
#include <vector>

namespace kvl::common_atoms {

// A bank of phase-modulation operators, wired by the operator matrix. Its processor is still to
// come: until then it asks for none and its node idles.
class PhasemodOscillatorBankAtom : public IdleAtomOf<PhasemodOscillatorBankAtomBase>
{
public:
    static constexpr std::int32_t matrixRowCommand = 0;
    static constexpr std::int32_t matrixRows = 5;
    static constexpr std::int32_t matrixColumns = 4;

    // Stores a matrix that differs, then posts the held one row by row in every case: command 0
    // with the row (int32) and its four elements (float). A matrix shorter than 20 elements is
    // posted with 0 for the elements it lacks.
    void applyOperatorMatrix(const std::vector<float>& value) override;
};

} // namespace kvl::common_atoms
