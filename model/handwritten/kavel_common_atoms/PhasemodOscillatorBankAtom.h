#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/PhasemodOscillatorBankAtomBase.h"

#include "engine/core/processors/oscillators/PhasemodOscillatorBankAtomProcessor.h"

#include <vector>

namespace kvl::common_atoms {

// The operator matrix its processors start with: the list's first 20 values, rows of four, zeros
// where it is shorter (declared ahead of the class, so that its creator finds it).
engine::OperatorMatrix processorSettings(const PhasemodOscillatorBankAtomBase& atom);

// The four-operator phase-mod bank. A new `operator_matrix` is stored, then each of its five rows
// goes to the processors as message 0 {int32 row, four floats}.
class PhasemodOscillatorBankAtom
    : public AtomOf<PhasemodOscillatorBankAtomBase, engine::PhasemodOscillatorBankAtomProcessor>
{
public:
    void applyOperatorMatrix(const std::vector<float>& value) override;
};

} // namespace kvl::common_atoms
