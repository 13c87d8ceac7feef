#pragma once

#include "kavel_core/NoteObserverAtomBase.h"

namespace kvl::core {

// The engine's side of a note observer: held and choked keys, velocities and expressions of the
// notes that pass, as the application hears them. Model thread.
class NoteObserverAtom : public NoteObserverAtomBase
{
public:
    using NoteObserverAtomBase::NoteObserverAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
