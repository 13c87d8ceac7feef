#pragma once
// A selectable note source for tests: the node forwards to a note outport whose events the test sets.

#include "engine/core/port/Event.h"
#include "engine/core/port/EventOutport.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <initializer_list>
#include <span>

namespace kvl::mirror::testsupport {

struct SelectableNotes
{
    explicit SelectableNotes(std::int32_t channel = 0, std::int32_t capacity = 64)
        : port(engine::PortKind::note, capacity), node(nullptr, channel)
    {
        node.setForwardedOutport(&port);
    }
    void set(std::initializer_list<engine::NoteEvent> events)
    {
        set(std::span(events.begin(), events.size()));
    }
    // Replaces the events; those past the capacity are dropped.
    void set(std::span<const engine::NoteEvent> events)
    {
        auto& buffer = port.writable<engine::NoteEvent>();
        buffer.clear();
        for (const engine::NoteEvent& e : events)
            buffer.push(e);
    }
    engine::EventOutport port;
    SelectableNoteSourceNode node;
};

} // namespace kvl::mirror::testsupport
