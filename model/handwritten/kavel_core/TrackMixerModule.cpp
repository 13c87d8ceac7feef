/*
 * Builds the engine node of a track's mixer from the common mixer setup, marked as owning its
 * parts, then adds the send nodes to it.
 */
#include "kavel_core/TrackMixerModule.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/CrossfadeModeValueAtom.h"

#include "engine/mirror/chains/TrackPartNodes.h"

namespace kvl::core {

mirror::EngineObjectNode* TrackMixerModule::createEngineNode()
{
    mirror::MixerSetup setup = mixerSetup();
    setup.ownsParts = true;
    auto* node =
        new mirror::TrackMixerModuleNode(this, setup, nodeOf<mirror::ComponentNode>(getCrossfadeMode()));
    createSendNodes(*node);
    return node;
}

} // namespace kvl::core
