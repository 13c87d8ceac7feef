#pragma once

#include "engine/core/port/Outport.h"
#include "engine/mirror/ModuleNode.h"

#include <cstdint>

namespace kvl::mirror {

// What the containers of nested chains (layer containers, drum pads, a slot) share: their two
// inputs (inport 0 stereo audio, 1 notes), the test of whether those carry anything in a slice, and
// the busy flag that keeps the enclosing generic module awake while a chain ran. A child command on
// a relation the container does not own is reported and ignored.
//
// Audio thread after construction.
class NestedDeviceChainContainerNode : public ModuleNode
{
public:
    // An audio value whose magnitude exceeds this counts as signal (about 2^-16, but this float).
    static constexpr float activityThreshold = 1.5259e-5f;

    explicit NestedDeviceChainContainerNode(core::EngineObject* object) noexcept : ModuleNode(object) {}

    std::int32_t inportCount() override { return 2; }
    engine::PortKind inportKind(std::int32_t port) override;
    engine::PortKind outportKind(std::int32_t port) override { return inportKind(port); }
    bool isBusy() override { return busy_; }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // Whether a value among the first (frames, or 1 for a constant) × channels values at the end of
    // the audio input lies outside ± activityThreshold; false while inport 0 is not connected.
    bool audioInputActive(std::int32_t frames) const noexcept;
    // Whether the note input holds an event; false while inport 1 is not connected.
    bool notesPresent() const noexcept;

    const engine::Outport* audioInput() const noexcept { return audioInput_; }
    const engine::Outport* noteInput() const noexcept { return noteInput_; }

protected:
    // Reports "Illegal state: Unknown child type" without ending the process; false.
    static bool unknownRelation();

    const engine::Outport* audioInput_ = nullptr;
    const engine::Outport* noteInput_ = nullptr;
    bool busy_ = false;
};

} // namespace kvl::mirror
