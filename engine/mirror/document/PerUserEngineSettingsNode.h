#pragma once

#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/PerUserEngineSettingsLine.h"

namespace kvl::mirror {

class KavelDocumentNode;
class NodeListsModel;

// The node of one user's engine settings: a flattening module whose children are the user's file
// preview players (relation 0), run after the document's main track group. It hands the document
// root to each player's preview track group.
//
// Construction, syncFromModel and prepare on the model thread; commands on the audio thread.
class PerUserEngineSettingsNode final : public ModuleNode
{
public:
    // Fills the players from `model` (may be null).
    PerUserEngineSettingsNode(core::EngineObject* object, NodeListsModel* model);

    void syncFromModel() override;
    bool flattens() override { return true; }
    ChildList* childList(std::int32_t i) override
    {
        return i == core::line::per_user_engine_settings::relation::filePreviewPlayers ? &players_ : nullptr;
    }
    void prepare() override;
    // Relation 0 inserts the player and gives its preview track group the document node; others do
    // nothing.
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Empties the players' list: a remove-all from the application takes every player out.
    void clearChildren(std::int32_t relation) override;

    // Stores the node, then hands it to every player's preview track group.
    void setDocumentNode(KavelDocumentNode* documentNode);
    KavelDocumentNode* documentNode() const noexcept { return documentNode_; }

private:
    NodeListsModel* model_;
    KavelDocumentNode* documentNode_ = nullptr;
    ChildList players_;
};

// The node of the document's "document_state" and "preview_document_state": it keeps the node of
// their shared onset timelines (owned; may be null) alive and takes no part in processing.
class DocumentStateNode final : public EngineObjectNode
{
public:
    DocumentStateNode(core::EngineObject* object, EngineObjectNode* timelines) noexcept
        : EngineObjectNode(object), timelines_(timelines)
    {
    }
    ~DocumentStateNode() override { delete timelines_; }

    EngineObjectNode* timelines() const noexcept { return timelines_; }

private:
    EngineObjectNode* timelines_;
};

} // namespace kvl::mirror
