/*
 * Holds one MIDI output at the sender and converts the note events of its sources into messages
 * for it. The output is acquired on construction, exchanged when the device index changes and
 * released on destruction. open_ records whether an acquire is outstanding, so each one is matched
 * by a single release.
 */
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/routing/MidiOutputConverter.h"
#include "engine/core/runtime/MidiSender.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::mirror {

HardwareNoteDestinationNode::HardwareNoteDestinationNode(core::EngineObject* object,
                                                         engine::MidiSender* sender, std::int32_t deviceIndex,
                                                         base::core::String name)
    : NoteDestinationNode(object), converter_(std::make_unique<engine::MidiOutputConverter>()),
      sender_(sender), deviceIndex_(deviceIndex), name_(std::move(name))
{
    acquire();
}

HardwareNoteDestinationNode::~HardwareNoteDestinationNode()
{
    releaseIfOpen();
}

// Without a sender, an index of 0 or more and a non-empty name, nothing is acquired and open_
// stays false.
void HardwareNoteDestinationNode::acquire()
{
    if (sender_ && deviceIndex_ >= 0 && name_.length() > 0) {
        sender_->acquireOutput(name_, deviceIndex_);
        open_ = true;
    }
}

void HardwareNoteDestinationNode::releaseIfOpen() noexcept
{
    if (open_ && sender_)
        sender_->releaseOutput(deviceIndex_);
    // Cleared so that a second call, such as the destructor's after an index change to -1, does
    // not release again.
    open_ = false;
}

void HardwareNoteDestinationNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::engine_hardware_note_destination::dispatchMessage(*this, messageId, arguments))
        NoteDestinationNode::applyAttribute(messageId, arguments);
}

void HardwareNoteDestinationNode::onMidiDeviceIndex(std::int32_t index)
{
    if (index != deviceIndex_) {
        // The release must come before the assignment, because it passes deviceIndex_ to the
        // sender and has to name the old output.
        releaseIfOpen();
        deviceIndex_ = index;
        acquire();
    }
}

void HardwareNoteDestinationNode::sendEvents(const engine::BlockContext& context)
{
    if (deviceIndex_ < 0 || !sender_)
        return;
    for (std::int32_t i = 0; i < sourceCount(); ++i) {
        NoteSourceNode* notes = source(i).notes;
        const engine::EventBufferBase* buffer = notes ? notes->noteBuffer() : nullptr;
        if (!buffer)
            continue;
        // Only a selectable source has a MIDI channel of its own; events of other sources are
        // converted with channel 0.
        const auto* selectable = dynamic_cast<const SelectableNoteSourceNode*>(notes);
        converter_->convert(*buffer, selectable ? selectable->midiChannel() : 0, context, *sender_,
                            deviceIndex_);
    }
}

} // namespace kvl::mirror
