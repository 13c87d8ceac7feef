#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <array>
#include <cstdint>

namespace engine {

// The operator matrix of the phase-mod bank: rows 0 to 3 weigh the operators' last outputs (times
// their amplitudes) into each operator's phase, row 4 weighs the additional input; column k is
// operator k. A modulation of 1 shifts a quarter cycle.
using OperatorMatrix = std::array<float, 20>;

// Four cross-modulating parabolic sine operators. Per frame each operator steps its phase by its
// frequency, adds the matrix's modulation of the operators' previous outputs and the additional
// input, and outputs the (unrefined) parabolic sine; its output times its amplitude feeds the
// next frame.
//
// Ports from the creation record: inport 0 the additional input, inports 1, 3, 5, 7 the operators'
// frequencies in Hz and 2, 4, 6, 8 their amplitudes; outports 0 to 3 the operators, each written
// to all its channels. Message 0 {int32 row, four floats} replaces a row (0 to 4).
class PhasemodOscillatorBankAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t setMatrixRow = 0;
    static constexpr std::int32_t operators = 4;

    PhasemodOscillatorBankAtomProcessor(const ProcessorCreationRecord& record,
                                        const ProcessorCreationParameters& parameters = {},
                                        const OperatorMatrix& matrix = {});

    void applyAttribute(std::int32_t command, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void reset() noexcept override
    {
        phases_ = {};
        feedback_ = {};
    }
    void process(const BlockContext& context) noexcept;

    const OperatorMatrix& matrix() const noexcept { return matrix_; }

private:
    OperatorMatrix matrix_;
    std::array<std::uint32_t, operators> phases_ = {};
    std::array<float, operators> feedback_ = {};
};

} // namespace engine
