/*
 * Passes auditioned notes from the application on to the player's node. Each operation first runs
 * checkKey under its own name and then posts one message with the key and the value. Since
 * checkKey throws, a refused key ends the operation before the post; the float values are passed
 * on without a check here.
 */
#include "kavel_core/PreviewNotePlayer.h"

#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"
#include "olvest/core/errors/IllegalArgumentException.h"

#include "base/core/StringBuilder.h"

namespace kvl::core {

namespace notes = line::preview_note_player;

void PreviewNotePlayer::doStartPlayingNote(std::int32_t key, float velocity)
{
    checkKey(key, "do_start_playing_note");
    notes::postStartNote(*this, key, velocity);
}

void PreviewNotePlayer::doStopPlayingNote(std::int32_t key, float velocity)
{
    // A stop is checked like a start, so a bad key throws here as well.
    checkKey(key, "do_stop_playing_note");
    notes::postStopNote(*this, key, velocity);
}

void PreviewNotePlayer::doUpdateNoteTranspose(std::int32_t key, float transpose)
{
    checkKey(key, "do_update_note_transpose");
    notes::postTranspose(*this, key, transpose);
}

void PreviewNotePlayer::doUpdateNoteAmplitude(std::int32_t key, float amplitude)
{
    checkKey(key, "do_update_note_amplitude");
    notes::postAmplitude(*this, key, amplitude);
}

void PreviewNotePlayer::doUpdateNotePan(std::int32_t key, float pan)
{
    checkKey(key, "do_update_note_pan");
    notes::postPan(*this, key, pan);
}

void PreviewNotePlayer::doUpdateNoteTimbre(std::int32_t key, float timbre)
{
    checkKey(key, "do_update_note_timbre");
    notes::postTimbre(*this, key, timbre);
}

void PreviewNotePlayer::doUpdateNotePressure(std::int32_t key, float pressure)
{
    checkKey(key, "do_update_note_pressure");
    notes::postPressure(*this, key, pressure);
}

void PreviewNotePlayer::checkKey(std::int32_t key, const char* operation)
{
    // Both bounds are valid keys. The limits come from the node's constants while the text below
    // spells out 0..127, so the two must change together.
    if (key < mirror::PreviewNotePlayerNode::lowestKey || key > mirror::PreviewNotePlayerNode::highestKey) {
        // Key 128 in a start gives "The key 128 of do_start_playing_note is outside 0..127".
        base::core::StringBuilder text("The key ");
        text.appendInt(key);
        text << " of " << operation << " is outside 0..127";
        throw olvest::core::IllegalArgumentException(text.toString());
    }
}

mirror::EngineObjectNode* PreviewNotePlayer::createEngineNode()
{
    return new mirror::PreviewNotePlayerNode(this);
}

} // namespace kvl::core
