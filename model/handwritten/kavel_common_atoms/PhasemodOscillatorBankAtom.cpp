/*
 * Turns the atom's operator list into a fixed matrix, both for processors being built and for
 * those already running, which get it row by row.
 */
#include "kavel_common_atoms/PhasemodOscillatorBankAtom.h"

#include "engine/core/graph/Arguments.h"

#include <cstddef>

namespace kvl::common_atoms {

namespace {

engine::OperatorMatrix matrixOf(const std::vector<float>& list)
{
    engine::OperatorMatrix matrix{};
    // Bounded by both sizes: a list of 6 values fills entries 0 to 5 and leaves the rest zero, and
    // surplus values are ignored.
    for (std::size_t i = 0; i < matrix.size() && i < list.size(); ++i)
        matrix[i] = list[i];
    return matrix;
}

} // namespace

engine::OperatorMatrix processorSettings(const PhasemodOscillatorBankAtomBase& atom)
{
    return matrixOf(atom.getOperatorMatrix());
}

void PhasemodOscillatorBankAtom::applyOperatorMatrix(const std::vector<float>& value)
{
    olvest::core::storeIfChanged(operatorMatrix_, value);
    if (!engineNodeIfCreated())
        return;
    const engine::OperatorMatrix matrix = matrixOf(operatorMatrix_);
    constexpr std::int32_t operators = engine::PhasemodOscillatorBankAtomProcessor::operators;
    for (std::int32_t row = 0; row < 5; ++row) {
        auto* arguments = new engine::Arguments();
        arguments->appendInt32(row);
        // Rows lie one after the other, so row 2 takes entries 8 to 11.
        for (std::int32_t k = 0; k < operators; ++k)
            arguments->appendFloat(matrix[std::size_t(row * operators + k)]);
        postAttributeChange(engine::PhasemodOscillatorBankAtomProcessor::setMatrixRow, arguments);
    }
}

} // namespace kvl::common_atoms
