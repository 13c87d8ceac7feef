/*
 * Keeps the node's list of file preview players equal to the model's. A new node fills its list
 * through createChildNodes; later inserts, removals and clears are posted one by one.
 */
#include "kavel_core/PerUserEngineSettings.h"

#include "engine/mirror/document/PerUserEngineSettingsNode.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/FilePreviewPlayer.h"

namespace kvl::core {

mirror::EngineObjectNode* PerUserEngineSettings::createEngineNode()
{
    return new mirror::PerUserEngineSettingsNode(this, this);
}

void PerUserEngineSettings::createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node)
{
    // Other relations are left without children.
    if (relation == line::per_user_engine_settings::relation::filePreviewPlayers)
        createChildNodesFrom(node, relation, filePreviewPlayersCount(),
                             [this](std::int32_t i) { return filePreviewPlayerAt(i); });
}

void PerUserEngineSettings::insertFilePreviewPlayer(FilePreviewPlayer* item, std::int32_t index)
{
    // The model's list changes first, then the insert is posted for the same index.
    PerUserEngineSettingsBase::insertFilePreviewPlayer(item, index);
    postChildInserted(line::per_user_engine_settings::relation::filePreviewPlayers, item, index, true);
}

void PerUserEngineSettings::removeFilePreviewPlayer(FilePreviewPlayer* item, std::int32_t index, bool deleted)
{
    // Posted while the player is still in the model's list, since the base call may delete it.
    postChildRemoved(line::per_user_engine_settings::relation::filePreviewPlayers, item, index);
    PerUserEngineSettingsBase::removeFilePreviewPlayer(item, index, deleted);
}

void PerUserEngineSettings::clearFilePreviewPlayers()
{
    // Posted before the base empties the list.
    postRelationCleared(line::per_user_engine_settings::relation::filePreviewPlayers);
    PerUserEngineSettingsBase::clearFilePreviewPlayers();
}

} // namespace kvl::core
