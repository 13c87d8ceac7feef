#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SvfFilterAtomBase.h"

#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"

#include <cstdint>
#include <memory>

namespace kvl::common_atoms {

// The settings the atom's processors start with (declared ahead of the class, so that its
// creator finds them).
engine::SvfFilterSettings processorSettings(const SvfFilterAtomBase& atom);

// The state-variable filter atom. Its four settings go to the processors with every new set and
// in between as commands (engine::SvfFilterAtomProcessor::Command): each setter stores a value
// that differs and posts in every case, so setting the same value again reaches processors built
// before it. A NaN clip level is neither stored nor posted. The voices of one set run one after
// the other on their node's thread and share one set of coefficient buffers.
class SvfFilterAtom : public AtomOf<SvfFilterAtomBase, engine::SvfFilterAtomProcessor>
{
public:
    std::unique_ptr<kvl::mirror::ProcessorSet> createProcessors() override;
    void applyInternalOversampling(std::int32_t value) override;
    void applyNonlinearity(olvest::core::EnumValue* value) override;
    void applyClipLevel(double value) override;
    void applyResonanceMode(olvest::core::EnumValue* value) override;
};

} // namespace kvl::common_atoms
