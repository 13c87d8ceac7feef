#pragma once

#include "engine/core/graph/BlockContext.h"

#include <cstdint>

namespace engine {

class LauncherSlot;
class SequencedClip;
class TrackSequencerProcessor;

// A launch request queued in a track sequencer, run at the first grid point where it is due (or at
// once while the transport is stopped, for the actions that run then). `point` is null when the
// action runs without a grid point. The track sequencer keeps its pending action in place, so
// queueing one allocates nothing.
class LaunchAction
{
public:
    virtual ~LaunchAction() = default;

    // Whether the action runs at this grid point; `param` (0 on entry) goes to execute.
    virtual bool isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context,
                       const TickRecord* point, std::int32_t& param) const = 0;
    virtual void execute(const TickRecord* point, TrackSequencerProcessor& sequencer,
                         const BlockContext& context, std::int32_t param) const = 0;
    virtual bool runsWhileStopped() const = 0;
};

// Launches a launcher clip (none stops the track) at its launch quantisation; with the loop start
// as reference it may also start early, at the point that puts the loop start on a launch point.
class LaunchClipAction final : public LaunchAction
{
public:
    explicit LaunchClipAction(SequencedClip* clip) noexcept : clip(clip) {}

    bool isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context, const TickRecord* point,
               std::int32_t& param) const override;
    void execute(const TickRecord* point, TrackSequencerProcessor& sequencer, const BlockContext& context,
                 std::int32_t param) const override;
    bool runsWhileStopped() const override { return clip == nullptr; }

    SequencedClip* clip;
};

// Launches a clip `beatTime` beats into its content, at once or (shouldQuantize not 0) at the grid
// point that lies on a launch point when moved back by `beatTime`. Without a clip it is a launch of
// none (a stop), and the clip is never read.
class LaunchClipFromBeatTimeAction final : public LaunchAction
{
public:
    LaunchClipFromBeatTimeAction(SequencedClip* clip, double beatTime, std::int32_t shouldQuantize) noexcept
        : clip(clip), beatTime(beatTime), shouldQuantize(shouldQuantize)
    {
    }

    bool isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context, const TickRecord* point,
               std::int32_t& param) const override;
    void execute(const TickRecord* point, TrackSequencerProcessor& sequencer, const BlockContext& context,
                 std::int32_t param) const override;
    bool runsWhileStopped() const override { return clip == nullptr; }

    SequencedClip* clip;
    double beatTime;
    std::int32_t shouldQuantize;
};

// Returns the track to its arrangement at the next grid point (at once while stopped).
class LaunchArrangementAction final : public LaunchAction
{
public:
    bool isDue(const TrackSequencerProcessor&, const BlockContext&, const TickRecord*,
               std::int32_t&) const override
    {
        return true;
    }
    void execute(const TickRecord* point, TrackSequencerProcessor& sequencer, const BlockContext& context,
                 std::int32_t param) const override;
    bool runsWhileStopped() const override { return true; }
};

// Starts recording into a launcher slot at a grid point of the document's launch quantisation, once
// no pre-roll is pending.
class RecordIntoSlotAction final : public LaunchAction
{
public:
    explicit RecordIntoSlotAction(LauncherSlot* slot) noexcept : slot(slot) {}

    bool isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context, const TickRecord* point,
               std::int32_t& param) const override;
    void execute(const TickRecord* point, TrackSequencerProcessor& sequencer, const BlockContext& context,
                 std::int32_t param) const override;
    bool runsWhileStopped() const override { return false; }

    LauncherSlot* slot;
};

} // namespace engine
