#pragma once

#include "kavel_core/PreviewNotePlayerBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a track's preview note player: the application auditions notes through its
// seven operations, each posted to the player's node as the key and the value. Without a node a player posts
// nothing. Model thread.
//
// The key arrives from the other process and indexes the node's note tables: a key outside 0..127
// is refused (IllegalArgumentException, which the client reports) and nothing is posted.
class PreviewNotePlayer : public PreviewNotePlayerBase
{
public:
    using PreviewNotePlayerBase::PreviewNotePlayerBase;

    mirror::EngineObjectNode* createEngineNode() override;

    void doStartPlayingNote(std::int32_t key, float velocity) override;
    void doStopPlayingNote(std::int32_t key, float velocity) override;
    void doUpdateNoteTranspose(std::int32_t key, float transpose) override;
    void doUpdateNoteAmplitude(std::int32_t key, float amplitude) override;
    void doUpdateNotePan(std::int32_t key, float pan) override;
    void doUpdateNoteTimbre(std::int32_t key, float timbre) override;
    void doUpdateNotePressure(std::int32_t key, float pressure) override;

private:
    // Refuses a key outside the node's note tables.
    static void checkKey(std::int32_t key, const char* operation);
};

} // namespace kvl::core
