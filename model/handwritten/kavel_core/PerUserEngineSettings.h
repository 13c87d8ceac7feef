#pragma once

#include "kavel_core/PerUserEngineSettingsBase.h"

#include "engine/mirror/NodeListsModel.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of one user's engine settings: its node runs the user's file preview players.
// A player inserted while an engine runs gets its node built and prepared before the command is
// posted. Model thread.
class PerUserEngineSettings : public PerUserEngineSettingsBase, public mirror::NodeListsModel
{
public:
    using PerUserEngineSettingsBase::PerUserEngineSettingsBase;

    mirror::EngineObjectNode* createEngineNode() override;
    void insertFilePreviewPlayer(FilePreviewPlayer* item, std::int32_t index) override;
    void removeFilePreviewPlayer(FilePreviewPlayer* item, std::int32_t index, bool deleted = true) override;
    void clearFilePreviewPlayers() override;
    void createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node) override;
};

} // namespace kvl::core
