#include "kavel_core/TrackMixerModule.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/CrossfadeModeValueAtom.h"

#include "engine/mirror/chains/TrackPartNodes.h"

namespace kvl::core {

EngineObjectNode* TrackMixerModule::createEngineNode()
{
    MixerSetup setup = mixerSetup();
    setup.ownsParts = true;
    auto* node = new TrackMixerModuleNode(this, setup, nodeOf<ComponentNode>(getCrossfadeMode()));
    createSendNodes(*node);
    return node;
}

} // namespace kvl::core
