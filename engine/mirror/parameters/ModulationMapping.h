#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"

#include <cstdint>
#include <vector>

namespace engine {
struct BlockContext;
}

namespace kvl::mirror {

// What a value atom node reads of each modulation mapping in its list: the amount, whether the
// mapping is per voice, and the source's signal for the slice or for one voice. A mapping's node
// implements it; the value atom node keeps it in its list without owning it or becoming its parent.
// Audio thread.
class ModulationMapping
{
public:
    virtual float amount() const noexcept = 0;
    virtual bool isPolyphonic() const noexcept = 0;
    // The mapping's signal for this slice; null when there is none (then it adds nothing).
    virtual const engine::AudioBuffer* modulationBuffer(const engine::BlockContext& context) noexcept = 0;
    // The source's signal for one voice; null when there is none.
    virtual const engine::AudioBuffer* voiceBuffer(std::int32_t voice) noexcept = 0;

protected:
    ~ModulationMapping() = default;
};

// A larger, empty list for a value atom node's modulation mappings, made on the model thread when
// the mappings outgrow the room the node has. The node moves its entries into it (within its
// capacity, so nothing is allocated) and keeps it; its old list travels back in this object with
// the command batch and is freed on the model thread.
struct ModulationMappingList final : engine::OwnedObject
{
    explicit ModulationMappingList(std::size_t capacity) { mappings.reserve(capacity); }
    std::vector<ModulationMapping*> mappings;
};

} // namespace kvl::mirror
