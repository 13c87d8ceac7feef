#pragma once

#include "engine/mirror/PreparedSwap.h"

#include <cstdint>
#include <memory>

namespace kvl::core {
class EngineObject;
} // namespace kvl::core

namespace kvl::mirror {

class EngineObjectNode;
class ModelActionTarget;

// One point of automation recording, handed by a value atom node to its track's recorder: values
// normalised to [0, 1], the value atom, the time in frames (0: the start of the slice) and why it
// was written: 0 or 1 a new value (1 while the first lane of the parameter's automation plays),
// 3 the end of an adjustment, 4 automation control restored.
struct AutomationRecordingPoint
{
    double value = 0;
    double previousValue = 0;
    core::EngineObject* atom = nullptr;
    std::int32_t time = 0;
    std::uint8_t mode = 0;
    EngineObjectNode* node = nullptr;    // the value atom's node, which the recorder's actions name
    ModelActionTarget* target = nullptr; // the value atom, for the recorder's manual-override report
};

// The automation recorder of a track (its track recorder node). Audio thread; never allocates.
class AutomationRecorder
{
public:
    virtual void recordAutomationPoint(const AutomationRecordingPoint& point) noexcept = 0;
    // Model thread: what the recorder needs to take points, made for a command batch that swaps it
    // in ahead of its commands, once; nothing when it is there or on its way (or always there).
    virtual std::unique_ptr<PreparedSwap> prepareTouchRooms() { return nullptr; }

protected:
    ~AutomationRecorder() = default;
};

// A track's engine node as a value atom node sees it when it comes to lie under the track.
class AutomationRecorderHost
{
public:
    virtual AutomationRecorder* automationRecorder() noexcept = 0;

protected:
    ~AutomationRecorderHost() = default;
};

} // namespace kvl::mirror
