/*
 * Collects what an analysis atom's node is constructed from, and posts later absolute delays. The
 * setup reads the stored delay, so a value applied before the node is built is picked up then.
 */
#include "kavel_core/SharedMemoryAnalysisAtom.h"

#include "kavel_core/DelayBounds.h"
#include "kavel_core/EngineAnalysisHelper.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"

namespace kvl::core {

mirror::AnalysisNodeSetup SharedMemoryAnalysisAtom::analysisSetup()
{
    mirror::AnalysisNodeSetup setup{.atom = this, .absoluteDelay = getAbsoluteDelayRelativeToInput()};
    // The cast gives null when the helper's node is of another class; without a helper the field
    // keeps its default.
    if (EngineAnalysisHelper* helper = getEngineAnalysisHelper())
        setup.helper = dynamic_cast<mirror::EngineAnalysisHelperNode*>(helper->getEngineNode());
    return setup;
}

void SharedMemoryAnalysisAtom::applyAbsoluteDelayRelativeToInput(std::int32_t value)
{
    checkDelayFrames(*this, "absolute_delay_relative_to_input", value);
    olvest::core::storeIfChanged(absoluteDelayRelativeToInput_, value);
    line::analysis_atom::postAbsoluteDelay(*this, absoluteDelayRelativeToInput_);
}

} // namespace kvl::core
