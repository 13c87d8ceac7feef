#include "kavel_common_atoms/PhasemodOscillatorBankAtom.h"

#include "engine/core/graph/Arguments.h"

#include <cstddef>

namespace kvl::common_atoms {

void PhasemodOscillatorBankAtom::applyOperatorMatrix(const std::vector<float>& value)
{
    PhasemodOscillatorBankAtomBase::applyOperatorMatrix(value);
    if (!engineNodeIfCreated())
        return;
    for (std::int32_t row = 0; row < matrixRows; ++row) {
        auto* arguments = engine::Arguments::withInt32(row);
        for (std::int32_t column = 0; column < matrixColumns; ++column) {
            const auto i = static_cast<std::size_t>(row * matrixColumns + column);
            arguments->appendFloat(i < operatorMatrix_.size() ? operatorMatrix_[i] : 0.0f);
        }
        postAttributeChange(matrixRowCommand, arguments);
    }
}

} // namespace kvl::common_atoms
