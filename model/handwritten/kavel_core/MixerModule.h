#pragma once

#include "kavel_core/MixerModuleBase.h"

#include "engine/mirror/chains/MixerModuleNode.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of every mixer of a channel: solo, muting by solo in place and the output
// alignment delay reach its node as messages each time the application applies them (also an
// unchanged value); its sends follow the node's list (line::mixer_module::relation::sends): an
// inserted send goes with its node, made and prepared when it has none, a removal and a clear are posted
// while the sends are still listed. The concrete mixers create the node. Model thread.
class MixerModule : public MixerModuleBase
{
public:
    using MixerModuleBase::MixerModuleBase;

    void applyOutputAlignmentCompensationDelay(std::int32_t value) override;
    void insertSend(SendModule* item, std::int32_t index) override;
    // A removal that the generated remove refuses posts nothing.
    void removeSend(SendModule* item, std::int32_t index, bool deleted = true) override;
    // Posted also for an empty list, as the other list hooks do.
    void clearSends() override;

protected:
    // What the concrete mixers' nodes start with: the format, the parts' nodes (made here) and the
    // settings; the node owns its parts.
    mirror::MixerSetup mixerSetup();
    // The send nodes, in order, into the node's send list, then the node prepared (while it is not
    // reachable from the audio thread).
    void createSendNodes(mirror::MixerModuleNode& node);
};

} // namespace kvl::core
