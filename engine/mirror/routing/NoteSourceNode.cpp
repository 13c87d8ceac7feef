#include "engine/mirror/routing/NoteSourceNode.h"

namespace kvl::core {

NoteSourceNode::NoteSourceNode(EngineObject* object)
    : ComponentNode(object), output_(engine::PortKind::note, eventCapacity)
{
}

void OmniNoteSourceNode::merge(std::span<const engine::EventBufferBase* const> buffers) noexcept
{
    engine::EventBuffer<engine::NoteEvent>& merged = notes();
    merged.clear();
    for (const engine::EventBufferBase* buffer : buffers) {
        if (!buffer || buffer->eventSize() != merged.eventSize())
            continue;
        for (std::int32_t i = 0; i < buffer->count(); ++i)
            merged.pushBytes(buffer->data() + std::size_t(i) * std::size_t(buffer->eventSize()));
    }
    // Each buffer is in time order already: a stable insertion sort settles the few crossings.
    engine::NoteEvent* events = merged.events();
    for (std::int32_t i = 1; i < merged.count(); ++i) {
        const engine::NoteEvent event = events[i];
        std::int32_t j = i;
        for (; j > 0 && events[j - 1].time > event.time; --j)
            events[j] = events[j - 1];
        events[j] = event;
    }
}

} // namespace kvl::core
