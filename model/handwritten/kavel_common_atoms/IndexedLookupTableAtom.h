#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/IndexedLookupTableAtomBase.h"
#include "kavel_common_atoms/LookupTableAtom.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// A row index to one output per column; with output_smoothing the outputs glide. The choice
// follows output_smoothing at the time the creator is asked (the next processor set).
class IndexedLookupTableAtom
    : public AtomOf<IndexedLookupTableAtomBase, engine::IndexedLookupTableAtomProcessor>
{
public:
    const engine::ProcessorCreator* getProcessorCreator() const override
    {
        if (getOutputSmoothing())
            return &atomProcessorCreator<engine::IndexedLookupTableAtomWithSmoothingProcessor,
                                         IndexedLookupTableAtomBase>();
        return AtomOf::getProcessorCreator();
    }
};

} // namespace kvl::common_atoms
