#pragma once

#include "engine/core/processors/FixedAudioPortsProcessor.h"
#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

namespace engine {

// Boolean signals on audio ports are bit masks per 32-bit lane: all bits set is true, zero false.
// The logic processors work on the bits, so they also combine ordinary signals bit by bit.

extern const TwoOpKernels andKernels;
extern const TwoOpKernels orKernels;
extern const TwoOpKernels xorKernels;

class AndAtomProcessor final : public TwoOpProcessor<andKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
class OrAtomProcessor final : public TwoOpProcessor<orKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
class XorAtomProcessor final : public TwoOpProcessor<xorKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};

// The bitwise complement of the input. Inport 0: the input.
class NotAtomProcessor final : public FixedAudioPortsProcessor<1>
{
public:
    NotAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&)
        : FixedAudioPortsProcessor(record)
    {
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// (a AND NOT m) OR (b AND m) bit by bit: b where the selector's bits are set, a where they are
// clear; no test of the selector's value is made. Inports: 0 the when-false value a, 1 the
// when-true value b, 2 the selector m.
class SelectAtomProcessor final : public FixedAudioPortsProcessor<3>
{
public:
    SelectAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&)
        : FixedAudioPortsProcessor(record)
    {
    }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

} // namespace engine
