#include "kavel_core/PreviewNotePlayer.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/chains/TrackPartNodes.h"
#include "engine/mirror/previews/PreviewNoteMessages.h"
#include "olvest/core/errors/IllegalArgumentException.h"

#include "base/core/StringBuilder.h"

namespace kvl::core {

namespace notes = preview_note_messages;

void PreviewNotePlayer::doStartPlayingNote(std::int32_t key, float velocity)
{
    postNote(notes::startNote, "do_start_playing_note", key, velocity);
}

void PreviewNotePlayer::doStopPlayingNote(std::int32_t key, float velocity)
{
    postNote(notes::stopNote, "do_stop_playing_note", key, velocity);
}

void PreviewNotePlayer::doUpdateNoteTranspose(std::int32_t key, float transpose)
{
    postNote(notes::transpose, "do_update_note_transpose", key, transpose);
}

void PreviewNotePlayer::doUpdateNoteAmplitude(std::int32_t key, float amplitude)
{
    postNote(notes::amplitude, "do_update_note_amplitude", key, amplitude);
}

void PreviewNotePlayer::doUpdateNotePan(std::int32_t key, float pan)
{
    postNote(notes::pan, "do_update_note_pan", key, pan);
}

void PreviewNotePlayer::doUpdateNoteTimbre(std::int32_t key, float timbre)
{
    postNote(notes::timbre, "do_update_note_timbre", key, timbre);
}

void PreviewNotePlayer::doUpdateNotePressure(std::int32_t key, float pressure)
{
    postNote(notes::pressure, "do_update_note_pressure", key, pressure);
}

void PreviewNotePlayer::postNote(std::int32_t message, const char* operation, std::int32_t key, float value)
{
    if (key < notes::lowestKey || key > notes::highestKey) {
        base::core::StringBuilder text("The key ");
        text.appendInt(key);
        text << " of " << operation << " is outside 0..127";
        throw olvest::core::IllegalArgumentException(text.toString());
    }
    if (!engineNodeIfCreated())
        return;
    engine::Arguments* arguments = engine::Arguments::withInt32(key);
    arguments->appendFloat(value);
    postAttributeChange(message, arguments);
}

EngineObjectNode* PreviewNotePlayer::createEngineNode()
{
    return new PreviewNotePlayerNode(this);
}

} // namespace kvl::core
