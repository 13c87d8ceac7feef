#pragma once

#include "base/core/String.h"
#include "engine/mirror/messages/kavel_core/EngineHardwareNoteDestinationLine.h"
#include "engine/mirror/routing/NoteDestinationNode.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace engine {
class MidiOutputConverter;
class MidiSender;
} // namespace engine

namespace kvl::mirror {

// The note output to a hardware MIDI port: once per slice the document root has it convert each
// source's note events (on the source's MIDI channel) into short messages for its output, which it
// holds open (by use count at the sender) for as long as it has a device index and a name, both
// following the model.
//
// Constructed on the model thread; everything else on the audio thread. An index change acquires
// the new output on the audio thread: the sender may allocate there the first time it is given a
// slot (it keeps the slot for the process's life), which stays so because the model posts the
// change and the node alone knows when its old output is let go.
class HardwareNoteDestinationNode : public NoteDestinationNode,
                                    private core::line::engine_hardware_note_destination::Messages
{
public:
    // sender: where messages go (none: they are dropped); deviceIndex -1: no output.
    HardwareNoteDestinationNode(core::EngineObject* object, engine::MidiSender* sender = nullptr,
                                std::int32_t deviceIndex = -1, base::core::String name = {});
    ~HardwareNoteDestinationNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    virtual void sendEvents(const engine::BlockContext& context);

    std::int32_t deviceIndex() const noexcept { return deviceIndex_; }
    bool isOutputOpen() const noexcept { return open_; }
    const engine::MidiOutputConverter& converter() const noexcept { return *converter_; }

private:
    void onMidiDeviceIndex(std::int32_t index) override;
    // The old name goes back with the record, to be let go on the model thread.
    void onMidiDeviceName(base::core::String& name) override { std::swap(name_, name); }
    void acquire();
    void releaseIfOpen() noexcept;

    std::unique_ptr<engine::MidiOutputConverter> converter_;
    engine::MidiSender* sender_;
    std::int32_t deviceIndex_;
    base::core::String name_;
    bool open_ = false;
};

} // namespace kvl::mirror
