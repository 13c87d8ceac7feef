#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/SampleReferenceAtomBase.h"

#include "engine/mirror/sampling/SampleAtomProcessors.h"

#include <cstdint>

namespace kvl::common_atoms {

// The media item of the atom's path, acquired for a processor being built (declared ahead of the
// class, so that its creator finds it): none for an empty or bad path, or without media items.
mirror::SampleReferenceSettings processorSettings(const SampleReferenceAtomBase& atom);

// The sample that its local_playback_path names ("file" or "file?item offset"), handed to its
// processors as a reference to the engine's media item, which stays loaded while they hold it.
// A message carries one reference, which one processor can take: the atom runs as one voice.
//
// Model thread only.
class SampleReferenceAtom : public AtomOf<SampleReferenceAtomBase, mirror::SampleReferenceAtomProcessor>
{
public:
    bool supportsVoices() const override { return false; }

    // Stores the path (so that processors built later find it) and, while the atom has a node in
    // a running engine, posts a new handle to the path's media item, opened now if no one has it
    // open. The handle goes back to the media manager with the message that carried it, so a
    // message dropped on the way (no node, no engine) holds no reference for good. A path whose
    // text after the last "?" is no item number is reported once and opens no item.
    void applyLocalPlaybackPath(const base::core::String& value) override;
};

} // namespace kvl::common_atoms
