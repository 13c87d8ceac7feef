/*
 * Distributes a track's clip and arranger events to the chains of its automation lanes, then runs
 * those chains. Each slice first empties the inputs and starts lanes that joined late, then merges
 * both event streams by time, runs the chains and moves the remembered clip position on. The
 * absolute sequencer is shared between clip and arrangement; the started marks and the arranger's
 * active flag settle who drives it. The lane list can be given larger storage ahead of inserts,
 * which are counted by the plan methods.
 */
#include "engine/mirror/parameters/AutomationLanesProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/parameters/ValueAtomNode.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kvl::mirror {

namespace {

// The cast holds only for a source that carries clip events. A null result is taken by process()
// as no events.
const engine::EventBuffer<engine::ClipEvent>* eventsOf(engine::EventInport& port)
{
    return static_cast<const engine::EventBuffer<engine::ClipEvent>*>(
        engine::resolvedEventBuffer(port.source()));
}

} // namespace

AutomationLanesProcessor::AutomationLanesProcessor(const engine::ProcessorCreationRecord&,
                                                   const engine::ProcessorCreationParameters&)
{
    lanes_.reserve(reservedLanes);
}

void AutomationLanesProcessor::takeClip(engine::EngineNode* clip) noexcept
{
    launchedClip_ = clip;
    // Null for a clip without automation support. launchedClip_ is set all the same, so its
    // position is still tracked.
    automatedClip_ = dynamic_cast<AutomatedClip*>(clip);
}

void AutomationLanesProcessor::heldRemoved(AutomatedClip* clip) noexcept
{
    // Ignores a clip that has already been replaced.
    if (clip != automatedClip_)
        return;
    launchedClip_ = nullptr;
    automatedClip_ = nullptr;
    launchedClipPosition_ = 0;
    launchedClipTime_ = 0;
    // Only noted here; the next process() writes the stops, after prepare() has emptied the
    // inputs. launchedFromArrangement_ is left alone because that stop still needs it.
    clipRemoved_ = true;
}

engine::Inport* AutomationLanesProcessor::getInport(std::int32_t port)
{
    if (port == 0)
        return &clips_;
    return port == 1 ? &arranger_ : nullptr;
}

void AutomationLanesProcessor::insertLane(AutomationLaneBinding* lane, std::int32_t index)
{
    // An index outside the list appends: with three lanes, 1 inserts before the second, while 3
    // and -1 add at the end.
    const auto at = index >= 0 && std::size_t(index) < lanes_.size() ? lanes_.begin() + index : lanes_.end();
    lanes_.insert(at, lane);
}

void AutomationLanesProcessor::removeLane(std::int32_t index)
{
    if (index < 0 || std::size_t(index) >= lanes_.size())
        return;
    // Detached while the list still gives access to the lane; the list itself owns no lanes.
    if (ValueAtomNode* atom = lanes_[std::size_t(index)]->valueAtomNode())
        atom->detachAutomationChain();
    lanes_.erase(lanes_.begin() + index);
}

void AutomationLanesProcessor::clearLanes()
{
    for (AutomationLaneBinding* lane : lanes_) {
        if (ValueAtomNode* atom = lane->valueAtomNode())
            atom->detachAutomationChain();
    }
    lanes_.clear();
}

void AutomationLanesProcessor::planInsert() noexcept
{
    ++plannedLanes_;
    // The highest count matters, not the final one: five inserts followed by five removals still
    // need room for five more lanes in between.
    plannedPeak_ = std::max(plannedPeak_, plannedLanes_);
}

void AutomationLanesProcessor::planRemove(std::int32_t index) noexcept
{
    // The same bounds as removeLane, so a removal that will do nothing is not counted. The peak
    // stays as it is.
    if (index >= 0 && std::size_t(index) < plannedLanes_)
        --plannedLanes_;
}

std::unique_ptr<PreparedSwap> AutomationLanesProcessor::prepareRoom()
{
    // Larger storage for the list: the swap copies the lanes into it (within its capacity, so
    // nothing is allocated) and keeps the old storage.
    class Room final : public PreparedSwap
    {
    public:
        // Allocates here, ahead of swapIn. The reference to the processor's list means the
        // processor has to outlive this object until the swap is done.
        Room(std::vector<AutomationLaneBinding*>& lanes, std::size_t capacity) : lanes_(lanes)
        {
            storage_.reserve(capacity);
        }
        void swapIn() noexcept override
        {
            storage_.assign(lanes_.begin(), lanes_.end());
            lanes_.swap(storage_);
        }

    private:
        std::vector<AutomationLaneBinding*>& lanes_;
        std::vector<AutomationLaneBinding*> storage_;
    };

    // The next round of planning starts its peak at the present planned count.
    const std::size_t peak = std::exchange(plannedPeak_, plannedLanes_);
    if (peak <= preparedRoom_)
        return nullptr;
    // Doubling spares later rounds: with room for 16, a peak of 17 prepares 34, and a following
    // peak of 30 returns null.
    preparedRoom_ = 2 * peak;
    return std::make_unique<Room>(lanes_, preparedRoom_);
}

engine::EngineNode* AutomationLanesProcessor::clipTimeline(AutomationLaneBinding& lane,
                                                           std::int32_t sequencer) const
{
    // Sequencers count from 0 and timeline kinds from 1, so sequencer 2 asks for kind 3,
    // multiplicative.
    return automatedClip_ ? automatedClip_->findAutomationTimeline(lane.valueAtomNode(), sequencer + 1)
                          : nullptr;
}

void AutomationLanesProcessor::write(AutomationLaneSequencerChainBase& chain, std::int32_t sequencer,
                                     const engine::ClipEvent& event) noexcept
{
    chain.pushInput(sequencer, event);
}

void AutomationLanesProcessor::prepare(const engine::BlockContext& context)
{
    for (AutomationLaneBinding* lane : lanes_) {
        AutomationLaneSequencerChainBase* chain = lane->automationChain();
        if (!chain)
            continue;
        // Has to come before any write of this slice, or last slice's events would be played
        // again.
        chain->clearInputs();
        // A lane that joins while the arranger's automation runs starts its arrangement automation.
        if (chain->fresh() && arrangerAutomationActive_ && chain->arrangementTimeline()) {
            write(*chain, 0, {0, context.beatAtFrame(0), chain->arrangementTimeline(), 0, true});
            chain->setStarted(0, true);
        }
        // A lane that joins while a clip plays starts the clip's automation where the clip is.
        if (!launchedClip_)
            continue;
        for (std::int32_t i = 0; i < chain->sequencerCount(); ++i) {
            engine::EngineNode* timeline = clipTimeline(*lane, i);
            // The started mark keeps this from firing again each slice, and the absolute sequencer
            // is left alone while the arrangement's automation runs.
            if (timeline && !chain->started(i) && !(i == 0 && arrangerAutomationActive_)) {
                write(*chain, i, {0, launchedClipPosition_, timeline, 0, arrangerAutomationActive_});
                chain->setStarted(i, true);
            }
        }
    }
}

// Kind 0 starts a clip and kind 1 stops it; other kinds change nothing. The clip is taken before
// the lanes are visited, because clipTimeline() looks in the current one.
void AutomationLanesProcessor::clipEvent(const engine::ClipEvent& event)
{
    const bool arrangement = event.arrangement;
    if (event.kind == 0) {
        takeClip(event.target);
        launchedFromArrangement_ = arrangement;
        launchedClipPosition_ = event.position;
        launchedClipTime_ = event.time;
    } else if (event.kind == 1) {
        takeClip(nullptr);
        launchedClipPosition_ = 0;
        launchedClipTime_ = 0;
    } else {
        return;
    }
    for (AutomationLaneBinding* lane : lanes_) {
        AutomationLaneSequencerChainBase* chain = lane->automationChain();
        if (!chain)
            continue;
        for (std::int32_t i = 0; i < chain->sequencerCount(); ++i) {
            if (i == 0 && arrangement)
                continue; // the arrangement automation keeps the absolute sequencer
            if (event.kind == 0) {
                if (engine::EngineNode* timeline = clipTimeline(*lane, i)) {
                    write(*chain, i, {event.time, event.position, timeline, 0, arrangement});
                    chain->setStarted(i, true);
                }
            } else if (chain->started(i)) {
                // A stop needs no timeline, so the started mark alone decides, and it works after
                // the clip has gone.
                write(*chain, i, {event.time, event.position, nullptr, 1, arrangement});
                chain->setStarted(i, false);
            }
        }
    }
}

// Kinds 3 and 4 switch the arrangement's automation on and off. The flag changes even when no lane
// has a chain, so that prepare() can start lanes that join later.
void AutomationLanesProcessor::arrangerEvent(const engine::ClipEvent& event)
{
    if (event.kind == 3)
        arrangerAutomationActive_ = true;
    else if (event.kind == 4)
        arrangerAutomationActive_ = false;
    else if (event.kind != 6)
        return;
    for (AutomationLaneBinding* lane : lanes_) {
        AutomationLaneSequencerChainBase* chain = lane->automationChain();
        if (!chain)
            continue;
        engine::EngineNode* arrangement = chain->arrangementTimeline();
        const engine::ClipEvent start{event.time, event.position, arrangement, 0, true};
        const engine::ClipEvent stop{event.time, 0.0, nullptr, 1, true};
        if (event.kind == 3 && arrangement) {
            write(*chain, 0, start);
            chain->setStarted(0, true);
        } else if (event.kind == 4 && chain->started(0)) {
            write(*chain, 0, stop);
            chain->setStarted(0, false);
        } else if (event.kind == 6 && arrangement) {
            // Start and stop carry the same time and must be written in this order. Being a pair,
            // they leave the started mark untouched.
            write(*chain, 0, start);
            write(*chain, 0, stop);
        }
    }
}

double AutomationLanesProcessor::beatsToNextPoint() const noexcept
{
    double beats = std::numeric_limits<double>::infinity();
    for (const AutomationLaneBinding* lane : lanes_)
        if (const AutomationLaneSequencerChainBase* chain = lane->automationChain())
            beats = std::min(beats, chain->beatsToNextPoint());
    return beats;
}

void AutomationLanesProcessor::process(const engine::BlockContext& context)
{
    // Comes first because it empties the inputs; stops written earlier would be lost.
    prepare(context);
    // The automation of a removed clip stops as its stop would have stopped it.
    if (std::exchange(clipRemoved_, false))
        clipEvent({0, 0.0, nullptr, 1, launchedFromArrangement_});

    const auto* clips = eventsOf(clips_);
    const auto* arranger = eventsOf(arranger_);
    const std::int32_t clipCount = clips ? clips->count() : 0;
    const std::int32_t arrangerCount = arranger ? arranger->count() : 0;
    // A stream that has run out reports the largest time, so the other one is drained.
    constexpr std::int64_t exhausted = std::numeric_limits<std::int64_t>::max();
    std::int32_t c = 0;
    std::int32_t a = 0;
    while (c < clipCount || a < arrangerCount) {
        const std::int64_t t0 = c < clipCount ? (*clips)[c].time : exhausted;
        const std::int64_t t1 = a < arrangerCount ? (*arranger)[a].time : exhausted;
        // On equal times a clip's stop goes first and its start last. If the arranger's start came
        // before the stop of a launcher clip, that stop would find the absolute sequencer started
        // and end the arrangement's automation too.
        if (t0 < t1 || (t0 == t1 && (*clips)[c].kind == 1))
            clipEvent((*clips)[c++]);
        else
            arrangerEvent((*arranger)[a++]);
    }

    // Runs only once every event is in place, since a chain reads its inputs in full here.
    for (AutomationLaneBinding* lane : lanes_) {
        if (AutomationLaneSequencerChainBase* chain = lane->automationChain())
            chain->runSlice(context);
    }

    // Where the clip is when the next slice starts: its start's position plus the beats since.
    if (launchedClip_) {
        // Event times count 256ths of a frame. A clip started at 4096 in a slice of 64 frames,
        // which ends at 16384, advances by the beats of 48 frames; the reset below makes the
        // following slices count in full.
        launchedClipPosition_ += context.beatsBetween(launchedClipTime_, context.frames * 256);
        launchedClipTime_ = 0;
    }
}

} // namespace kvl::mirror
