#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace engine {

// Where the engine's hardware note destinations send MIDI: outputs by slot, held open by use count,
// and short messages posted for the thread that writes them to the port.
//
// prepareOutput runs on the model thread before a slot is named to the audio thread, and makes what
// the slot needs; acquireOutput and releaseOutput run on the audio thread while commands are drained
// (acquire of a slot never prepared allocates once, the first time it is named); postShortMessage runs on the
// audio thread once per message and must neither wait nor allocate. A message for a slot that is not open is
// dropped by the sender.
class MidiSender
{
public:
    virtual ~MidiSender() = default;

    // Makes slot `slot` ready for its first acquire, named `name` unless it already has a name; model
    // thread.
    virtual void prepareOutput(const base::core::String& name, std::int32_t slot) = 0;
    // The first user of a slot opens the output named `name`; slots outside 0 to 127 are ignored.
    virtual void acquireOutput(const base::core::String& name, std::int32_t slot) = 0;
    // The last user closes it; a release past the last user changes nothing.
    virtual void releaseOutput(std::int32_t slot) noexcept = 0;
    // message: status | data1 << 8 | data2 << 16.
    virtual void postShortMessage(std::int32_t slot, std::uint32_t message) noexcept = 0;
};

} // namespace engine
