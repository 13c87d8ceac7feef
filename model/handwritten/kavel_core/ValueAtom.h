#pragma once

#include "kavel_core/ValueAtomBase.h"

#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/ValueAtomNode.h"

#include <cstddef>
#include <cstdint>

namespace kvl::core {

class Track;

// The engine's side of every parameter (value atom): the node of its kind, the changes it forwards
// as messages (line::value_atom: the value with the document's preset-assignment flag, track
// automation, the automation delay, the application's adjustment operations), its modulation
// mappings as child commands, and the actions its node sends back (manual override and playing clip
// automation, recorded so that the application learns them; the kinds take the automation playback
// value of the type they hold). Its node records into the track recorder of the enclosing track,
// except while the atom lies inside a device chain preview session. Model thread only.
class ValueAtom : public ValueAtomBase, public line::value_atom::Actions
{
public:
    using ValueAtomBase::ValueAtomBase;
    void insertModulationMapping(DeviceModulationMapping* item, std::int32_t index) override;
    void removeModulationMapping(DeviceModulationMapping* item, std::int32_t index,
                                 bool deleted = true) override;
    void clearModulationMappings() override;
    void notifyEngineStartedAdjusting() override;
    void notifyEngineFinishedAdjusting() override;
    void askEngineToRestoreAutomationControl() override;
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // Whether the document that holds the atom is assigning a preset now.
    bool isAssigningPreset() const;

    // An observing ancestor above the atom: a track with a node tells the atom's node its recorder
    // (the recording target message); a device chain preview session marks the atom as inside it, where
    // nothing is recorded.
    void attachedToObserver(olvest::core::ModelObject* observer) override;
    // Leaving a preview session clears the mark; taken out of a track (not deleted), the node
    // records nowhere until a track takes it in again (the recorder may go with the track).
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
    bool isInsidePreviewSession() const noexcept { return insidePreviewSession_; }
    // The enclosing track (the nearest track above the atom), or null.
    Track* enclosingTrack() const;
    // The enclosing track's node was just made: the atom's node, when it has one and the atom is
    // not in a preview session, records into `recorder` from now on (set directly: the new track
    // node and the nodes below it are not running yet).
    void trackNodeCreated(mirror::AutomationRecorder* recorder);

protected:
    // What every value atom node is built with: the atom, its queue and action target, its
    // shared-memory helper's node, its track's automation recorder, the engine's format and the
    // automation state.
    mirror::ValueAtomSetup valueAtomSetup();
    // Fills a new node's mapping list from the model (model thread, before the node is reachable).
    void fillModulationMappings(mirror::ValueAtomNode& node);
    // Posts the value with the preset flag.
    template <class Value> void postValue(Value value)
    {
        if (engineNodeIfCreated())
            line::value_atom::postValue(*this, value, isAssigningPreset());
    }
    void onManualOverride(bool on) override { setIsManualOverride(on); }
    void onPlayingClipAutomation(bool on) override { setIsPlayingClipAutomation(on); }

private:
    // The room the node's mapping list has; a larger list goes to the node before it would overflow.
    std::size_t mappingRoom_ = 0;
    // Not persistent: set while a device chain preview session lies above the atom.
    bool insidePreviewSession_ = false;
};

} // namespace kvl::core
