/*
 * Keeps a list of file preview players and passes the document root on to the preview track group
 * of each one. Players and root may arrive in either order: inserting a player hands it the root
 * stored so far, and storing a root hands it to the players already listed.
 */
#include "engine/mirror/document/PerUserEngineSettingsNode.h"

#include "engine/mirror/NodeListsModel.h"
#include "engine/mirror/previews/FilePreviewPlayerNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"

namespace kvl::mirror {

namespace {

// A player may have no preview track group and is then skipped; the node handed on may be null.
void handDown(ComponentNode* player, KavelDocumentNode* documentNode)
{
    if (PreviewTrackGroupNode* group = static_cast<FilePreviewPlayerNode*>(player)->previewTrackGroup())
        group->setDocumentNode(documentNode);
}

} // namespace

PerUserEngineSettingsNode::PerUserEngineSettingsNode(core::EngineObject* object, NodeListsModel* model)
    : ModuleNode(object), model_(model)
{
    syncFromModel();
}

void PerUserEngineSettingsNode::syncFromModel()
{
    // Planned players mean the model was already read, so a repeated sync does not create them
    // twice.
    if (model_ && players_.planned().empty())
        model_->createChildNodes(core::line::per_user_engine_settings::relation::filePreviewPlayers, *this);
}

void PerUserEngineSettingsNode::prepare()
{
    for (ComponentNode* player : players_)
        player->prepare();
}

void PerUserEngineSettingsNode::insertChild(std::int32_t relation, EngineObjectNode* child,
                                            std::int64_t index)
{
    if (relation != core::line::per_user_engine_settings::relation::filePreviewPlayers)
        return;
    auto* player = static_cast<ComponentNode*>(child);
    players_.insert(index, player);
    // Passes null if no root is set yet; setDocumentNode makes up for it later.
    handDown(player, documentNode_);
}

void PerUserEngineSettingsNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation == core::line::per_user_engine_settings::relation::filePreviewPlayers)
        players_.remove(static_cast<ComponentNode*>(child));
}

void PerUserEngineSettingsNode::clearChildren(std::int32_t relation)
{
    if (relation == core::line::per_user_engine_settings::relation::filePreviewPlayers)
        players_.clear();
}

void PerUserEngineSettingsNode::setDocumentNode(KavelDocumentNode* documentNode)
{
    documentNode_ = documentNode;
    for (ComponentNode* player : players_)
        handDown(player, documentNode);
}

} // namespace kvl::mirror
