#pragma once

#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

// The node of a transfer-function atom (the gain computers): an atom node that owns the node of
// its analysis helper, attached below it, which hands should-be-updated on as message 0 and the
// record offset as message 1, both to every processor. An atom without a helper (a clone whose
// helper was reset) gets a node without one.
//
// Built and synchronised on the model thread while unreachable.
class TransferFunctionAtomNode final : public AtomNode
{
public:
    // The helper's own messages, handed on unchanged.
    static constexpr std::int32_t shouldBeUpdatedMessage =
        core::line::engine_analysis_helper::message::shouldBeUpdatedByEngine;
    static constexpr std::int32_t offsetMessage =
        core::line::engine_shared_memory_helper::message::offsetIntoSharedMemory;

    TransferFunctionAtomNode(core::EngineObject* object, AtomModel& atom,
                             EngineSharedMemoryHelperNode* helper);
    ~TransferFunctionAtomNode() override;

    EngineSharedMemoryHelperNode* helperNode() const noexcept { return helper_.get(); }

private:
    std::unique_ptr<EngineSharedMemoryHelperNode> helper_;
};

} // namespace kvl::mirror
