#pragma once

#include "kavel_core/NoteEventBase.h"

namespace kvl::core {

// A note of either kind: its effective mute state goes to its node. Model thread only.
class NoteEvent : public NoteEventBase
{
public:
    using NoteEventBase::NoteEventBase;

    void applyIsEffectivelyMuted(bool value) override;
};

} // namespace kvl::core
