#pragma once

#include "engine/mirror/ComponentNode.h"

namespace kvl::core {

// The node of a note destination inside the document: a track's note input, or a device's MIDI
// input. Merging its sources' events comes with the routing's own work.
class NoteDestinationNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;
};

class EngineDeviceMidiNoteDestinationNode final : public NoteDestinationNode
{
public:
    using NoteDestinationNode::NoteDestinationNode;
};

} // namespace kvl::core
