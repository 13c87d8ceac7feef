/*
 * Turns a decimal parameter's target value into an audio-rate signal: the smoother ramps towards
 * targetValue_ in output_, monophonic mappings are added, and the result is clamped and converted
 * to the engine's domain. With polyphonic modulation each voice processor copies the node's
 * unclamped output, adds its own mappings, then clamps and converts for itself. setValue keeps
 * manual, base and target values apart so that playing automation can hold the target while the
 * user's value waits. Voice buffers are allocated in the planning calls on the model thread and
 * reach running voices through a swap, so the audio thread only exchanges pointers.
 */
#include "engine/mirror/parameters/DecimalValueAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/atoms/ProcessorSet.h"
#include "engine/mirror/messages/kavel_core/DecimalValueTypeLine.h"
#include "engine/mirror/parameters/ParameterSignals.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace kvl::mirror {

namespace signals = parameter_signals;

DecimalValueProcessor::DecimalValueProcessor(const engine::ProcessorCreationRecord&,
                                             const engine::ProcessorCreationParameters& parameters)
    : own_(0, 1), voice_(parameters.voiceIndex)
{
    forward_.setLink(&own_);
}

// Ownership passes both ways: a voice that already has a buffer returns the argument itself,
// otherwise the caller receives whatever own_ held before. The caller must keep the result if it
// may not release memory on its thread.
engine::AudioBuffer::Ptr DecimalValueProcessor::giveRoom(engine::AudioBuffer::Ptr room) noexcept
{
    if (hasRoom())
        return room;
    return own_.swapBuffer(std::move(room));
}

void DecimalValueProcessor::connect(DecimalValueAtomNode* node) noexcept
{
    node_ = node;
    followNode();
}

void DecimalValueProcessor::followNode() noexcept
{
    // Before connect() there is no node to follow, so the outport falls back to the voice's own
    // port.
    forward_.setLink(node_ ? node_->getOutport(0) : &own_);
    // processPolyphonic averages the voice values before it computes the voices, so a voice that
    // has just followed the node counts as 0 in that mean until its next computeVoice.
    voiceValue_ = 0;
}

void DecimalValueProcessor::computeVoice(std::int32_t frames) noexcept
{
    // Without its buffer (never the case once a mapping arrived) the voice reads the node's output.
    if (!hasRoom()) {
        followNode();
        return;
    }
    engine::AudioBuffer& buffer = *own_.buffer();
    // The voice's buffer was sized when it was allocated, so the block is cut to it to keep the
    // copy, the mix and the conversion inside its bounds.
    frames = std::min(frames, buffer.frames);
    signals::copy(buffer, *node_->outputBuffer(), frames);
    for (ModulationMapping* mapping : node_->modulationMappings()) {
        // Monophonic mappings are already in the node's output copied above; adding them here
        // would count them twice.
        if (mapping->isPolyphonic())
            signals::addScaled(buffer, mapping->voiceBuffer(voice_), mapping->amount(), frames);
    }
    signals::clamp(buffer, float(node_->minimum()), float(node_->maximum()), frames);
    // Taken after the clamp but before the conversion, so the published mean stays in the
    // parameter's own domain and within its bounds.
    voiceValue_ = buffer.data()[0];
    engine::convertValueUnits(node_->domain(), node_->engineDomain(), &buffer, &buffer,
                              std::uint32_t(frames));
    // followNode may have pointed the outport at the node; it moves to the voice's buffer only now
    // that the buffer holds this block.
    forward_.setLink(&own_);
}

DecimalValueAtomNode::DecimalValueAtomNode(ValueAtomSetup& setup, const DecimalValueSetup& value)
    : FloatValueAtomNode(setup), domain_(value.domain), engineDomain_(value.engineDomain),
      valueOrigin_(value.valueOrigin), smoothing_(value.smoothing), output_(setup.format.blockSize, 1)
{
    // The range comes first because setupSmoother reads the bounds. The initial source then sets
    // manual, base and target value alike.
    setRange(value.minimum, value.maximum);
    setupSmoother();
    setValue(value.value, ValueSource::initial);
}

// Keeps the derived factor and the smoother in step with the bounds, so bounds must change through
// here. With -60 to 12 the factor is 1/72, and normalised(-24) gives 36/72 = 0.5.
void DecimalValueAtomNode::setRange(double minimum, double maximum) noexcept
{
    minimum_ = minimum;
    maximum_ = maximum;
    // An empty range normalises everything to 0 instead of dividing by zero.
    inverseRange_ = maximum != minimum ? 1.0 / (maximum - minimum) : 0.0;
    smoother_.setRange(float(maximum - minimum));
}

void DecimalValueAtomNode::setupSmoother() noexcept
{
    // The smoother steps once per rendered frame, so its rate follows the shifted frame count:
    // 48000 Hz with a shift of 1 gives 96000.
    smoother_.rate = float(format_.sampleRate) * float(1 << rateShift_);
    smoother_.m = smoothing_ ? 0.1f : -1.0f;
    smoother_.setRange(float(maximum_ - minimum_));
}

// The constructor sized the output for an unshifted block. A shift needs a larger buffer (256
// frames with a shift of 1 become 512) and a new smoother rate. The planned counts recorded here
// are the starting point for prepareRoom, and buildVoiceRooms reads plannedFrames_, so it comes
// last.
void DecimalValueAtomNode::syncFromModel()
{
    FloatValueAtomNode::syncFromModel();
    if (rateShift_ != 0)
        output_.allocateBuffer(format_.blockSize << rateShift_, 1);
    setupSmoother();
    plannedVoices_ = processorCount();
    plannedFrames_ = format_.blockSize << rateShift_;
    buildVoiceRooms();
}

void DecimalValueAtomNode::buildVoiceRooms()
{
    if (!voiceRoomWanted_)
        return;
    // Tells prepareRoom that the present voices are served, so it posts no swap for them.
    voiceRoomGiven_ = true;
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (auto* processor = dynamic_cast<DecimalValueProcessor*>(this->processor(voice)))
            processor->giveRoom(engine::AudioBuffer::allocate(plannedFrames_, 1));
    }
}

namespace {

// Buffers for the voices that run when the batch applies; the voices that already have one keep
// it, and what is left over goes back with the swap.
class VoiceRoomSwap final : public PreparedSwap
{
public:
    // All allocation happens in this constructor, on the planning side; swapIn then only moves
    // pointers.
    VoiceRoomSwap(DecimalValueAtomNode& node, std::int32_t voices, std::int32_t frames) : node_(node)
    {
        rooms_.reserve(std::size_t(voices));
        for (std::int32_t voice = 0; voice < voices; ++voice)
            rooms_.push_back(engine::AudioBuffer::allocate(frames, 1));
    }
    void swapIn() noexcept override
    {
        // The voice count may differ between preparing and applying the batch, so only voices that
        // have both a processor and a prepared buffer are served.
        const std::int32_t voices = std::min(node_.processorCount(), std::int32_t(rooms_.size()));
        for (std::int32_t voice = 0; voice < voices; ++voice) {
            // The returned pointer goes back into its slot, so a buffer the voice did not need is
            // released with this object and not during the swap.
            if (auto* processor = dynamic_cast<DecimalValueProcessor*>(node_.processor(voice)))
                rooms_[std::size_t(voice)] = processor->giveRoom(std::move(rooms_[std::size_t(voice)]));
        }
    }

private:
    DecimalValueAtomNode& node_;
    std::vector<engine::AudioBuffer::Ptr> rooms_;
};

} // namespace

// Only notes the need; the buffers come from buildVoiceRooms or prepareRoom. A monophonic mapping
// sets the flag too, and nothing here clears it when mappings go away.
void DecimalValueAtomNode::planChildInserted(std::int32_t relation, EngineObjectNode* child,
                                             std::int64_t index)
{
    FloatValueAtomNode::planChildInserted(relation, child, index);
    if (relation == 0 && dynamic_cast<ModulationMapping*>(child))
        voiceRoomWanted_ = true;
}

bool DecimalValueAtomNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    // A new processor set, whose voices get their buffers in the batch's room.
    struct Plan final : core::line::atom::Messages
    {
        // The visitor only picks the processor set out of the message, so a voice count is
        // ignored.
        void onVoiceCount(std::int32_t, bool) override {}
        void onProcessorSet(engine::OwnedObject* object) override
        {
            set = dynamic_cast<ProcessorSet*>(object);
        }
        ProcessorSet* set = nullptr;
    } plan;
    const bool base = FloatValueAtomNode::planMessage(messageId, arguments);
    if (messageId != core::line::atom::message::processorSet)
        return base;
    // Planning only reads the record.
    core::line::atom::dispatchMessage(plan, messageId, const_cast<engine::Arguments*>(arguments));
    ProcessorSet* set = plan.set;
    // prepareRoom reads the rate shift from the set's record, so a set without one must not be
    // queued.
    if (!set || !set->record)
        return base;
    postedSets_.push_back(set);
    return true;
}

// Serves two groups of voices: those running when the batch applies, through a swap, and those in
// sets posted with the batch, directly. The swap is built first because the planned counts still
// describe the running voices; the loop then overwrites them with the new sets.
void DecimalValueAtomNode::prepareRoom(EngineCommandBatch& batch)
{
    FloatValueAtomNode::prepareRoom(batch);
    // The exchange makes this happen once, even when no voice is planned: then there is nothing to
    // swap, and voices of later sets get their buffers in the loop below.
    if (voiceRoomWanted_ && !std::exchange(voiceRoomGiven_, true) && plannedVoices_ > 0)
        batch.swapBefore(std::make_unique<VoiceRoomSwap>(*this, plannedVoices_, plannedFrames_));
    // The sets of this batch reach the node after the swap: their voices take buffers now, while
    // only this thread holds them.
    for (ProcessorSet* set : postedSets_) {
        // Each set brings its own rate shift, so buffers are sized per set: 256 frames with a
        // shift of 2 give 1024.
        const std::int32_t frames = format_.blockSize << set->record->rateShift;
        if (voiceRoomWanted_) {
            for (auto& processor : set->processors) {
                if (auto* voice = dynamic_cast<DecimalValueProcessor*>(processor.get()))
                    voice->giveRoom(engine::AudioBuffer::allocate(frames, 1));
            }
        }
        // Updated even when no buffers are wanted, so that a first mapping in a later batch sizes
        // its swap for the voices then running. With several sets the last one counts.
        plannedVoices_ = std::int32_t(set->processors.size());
        plannedFrames_ = frames;
    }
    // These are plain pointers to sets that travel with their messages; a later batch must not
    // touch them again.
    postedSets_.clear();
}

void DecimalValueAtomNode::processorAdded(engine::Processor* processor)
{
    if (auto* voice = dynamic_cast<DecimalValueProcessor*>(processor))
        voice->connect(this);
}

// Readers may ask for any voice: without polyphony, or with a voice out of range, they get the
// node's shared output instead.
const engine::Outport* DecimalValueAtomNode::getVoiceOutport(std::int32_t port, std::int32_t voice)
{
    if (port == 0 && isPolyphonic() && voice >= 0 && voice < processorCount())
        return processor(voice)->getOutport(0);
    return getOutport(port);
}

// Once processPolyphonic no longer runs, nothing refreshes the voices' own buffers; without this
// their outports would keep serving the last computed block.
void DecimalValueAtomNode::linkVoicesToOutput() noexcept
{
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (auto* processor = dynamic_cast<DecimalValueProcessor*>(this->processor(voice)))
            processor->followNode();
    }
}

void DecimalValueAtomNode::polyphonyChanged(bool polyphonic)
{
    if (polyphonic && !hasPolyphonicModulation())
        linkVoicesToOutput();
    // The choice of routine depends on isPolyphonic(), so it is made again here.
    refreshProcessFunction(this);
}

void DecimalValueAtomNode::modulationChanged()
{
    if (!hasPolyphonicModulation())
        linkVoicesToOutput();
    // A settled node without modulation has gone idle and would not read a newly added mapping.
    resume();
}

void DecimalValueAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::decimal_value_type::dispatchMessage(*this, messageId, arguments))
        FloatValueAtomNode::applyAttribute(messageId, arguments);
}

void DecimalValueAtomNode::onDomain(std::int32_t ordinal)
{
    domain_ = engine::NumericDomain(ordinal);
    // An idle node's output still holds samples converted with the old domain; it has to run again
    // to replace them.
    resumeIfIdle();
}

void DecimalValueAtomNode::onEngineDomain(std::int32_t ordinal)
{
    engineDomain_ = engine::NumericDomain(ordinal);
    resumeIfIdle();
}

void DecimalValueAtomNode::onValueOrigin(std::int32_t ordinal)
{
    valueOrigin_ = ordinal;
    resumeIfIdle();
}

void DecimalValueAtomNode::onValue(double value, bool assigningPreset)
{
    setValue(value, sourceOf(assigningPreset));
}

// Always stores the manual value, but the base value yields to track automation and the target
// value to a playing chain, except for the initial value, which sets all three. Application values
// are recorded whenever there is a recording target, preset values only if a chain is attached as
// well.
void DecimalValueAtomNode::setValue(double value, ValueSource source) noexcept
{
    const bool recording = recordingTarget() && (source == ValueSource::application ||
                                                 (source == ValueSource::presetAssignment && chain_));
    // Read before manualValue_ is overwritten, since the recorded point carries both the old and
    // the new value.
    const double previous = recording ? normalised(manualValue_) : 0.0;
    manualValue_ = value;
    resumeIfIdle();
    if (!(hasTrackAutomation() && source != ValueSource::initial))
        baseValue_ = value;
    // While automation plays, the value waits as the manual value.
    const bool automationWins = source != ValueSource::initial && chain_ && chain_->isPlaying();
    if (!automationWins) {
        targetValue_ = value;
        // An inactive node runs no routine that would publish the value, so it is published here.
        if (!isActive())
            publishDouble(value, relativeActive_);
    }
    if (recording)
        recordPoint(normalised(value), previous, chain_ && chain_->isPlaying(true) ? 1 : 0);
}

// The middle is taken between the bounds passed in, not the node's own: 20 and 100 give 80 / 2 +
// 20 = 60.
double DecimalValueAtomNode::multiplicativeReference(double lo, double hi) const noexcept
{
    switch (valueOrigin_) {
    case 0:
        return lo;
    case 1:
        return hi;
    case 2:
        return (hi - lo) / 2 + lo;
    default:
        return 0;
    }
}

std::int32_t DecimalValueAtomNode::framesOf(const engine::BlockContext& context) const noexcept
{
    // A context of 128 frames with a shift of 1 asks for 256, limited to what the output can hold.
    return std::min(context.frames << rateShift_, output_.buffer()->frames);
}

bool DecimalValueAtomNode::renderSmoother(std::int32_t frames) noexcept
{
    smoother_.target = float(targetValue_);
    // Starting at the target makes the value jump instead of ramp. The flag stays set here; each
    // process routine clears it after rendering.
    if (hasFlag(resetSmoothingFlag))
        smoother_.current = smoother_.target;
    return smoother_.render(output_.buffer(), frames);
}

void DecimalValueAtomNode::addMonophonicMappings(const engine::BlockContext& context,
                                                 std::int32_t frames) noexcept
{
    engine::AudioBuffer& out = *output_.buffer();
    for (ModulationMapping* mapping : modulationMappings()) {
        // Fetching the buffer may also run the mapping's delay, so each mapping is asked once per
        // block.
        if (!mapping->isPolyphonic())
            signals::addScaled(out, mapping->modulationBuffer(context), mapping->amount(), frames);
    }
}

// Clamps first, because the bounds are expressed in domain_ and would be wrong for converted
// samples.
void DecimalValueAtomNode::finishSignal(engine::AudioBuffer& buffer, std::int32_t frames) const noexcept
{
    signals::clamp(buffer, float(minimum_), float(maximum_), frames);
    if (domain_ != engineDomain_)
        engine::convertValueUnits(domain_, engineDomain_, &buffer, &buffer, std::uint32_t(frames));
}

void DecimalValueAtomNode::processUnmodulated(const engine::BlockContext& context)
{
    const std::int32_t frames = framesOf(context);
    engine::AudioBuffer& out = *output_.buffer();
    // The block in which the smoother settles is still finished below, so the idle node leaves a
    // complete, converted output behind.
    if (!renderSmoother(frames) && !isIdle())
        goIdle();
    // Published before the conversion, which works in place, so listeners see the value in the
    // parameter's domain.
    if (publishing())
        publishDouble(out.data()[0], relativeActive_);
    if (domain_ != engineDomain_)
        engine::convertValueUnits(domain_, engineDomain_, &out, &out, std::uint32_t(frames));
    setFlag(resetSmoothingFlag, false);
}

void DecimalValueAtomNode::processModulated(const engine::BlockContext& context)
{
    const std::int32_t frames = framesOf(context);
    engine::AudioBuffer& out = *output_.buffer();
    // The settled result is ignored: mappings can move the signal in any block, so this routine
    // does not go idle.
    renderSmoother(frames);
    addMonophonicMappings(context, frames);
    // Comes before the clamp: with a maximum of 1, a value of 0.9 plus 0.3 of modulation publishes
    // 1.2 while the output is held at 1.
    if (publishing())
        publishDouble(out.data()[0], relativeActive_);
    finishSignal(out, frames);
    setFlag(resetSmoothingFlag, false);
}

// Leaves output_ unclamped and in domain_, because every voice adds its own mappings to it before
// clamping and converting. The shared signal must therefore be complete before the voice loop. The
// static_casts require all processors of the node to be DecimalValueProcessors.
void DecimalValueAtomNode::processPolyphonic(const engine::BlockContext& context)
{
    const std::int32_t frames = framesOf(context);
    engine::AudioBuffer& out = *output_.buffer();
    renderSmoother(frames);
    addMonophonicMappings(context, frames);
    if (publishing()) {
        // The voices as they left the previous block.
        double sum = 0;
        std::int32_t active = 0;
        for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
            // Without an activity table every voice counts as active.
            if (!voiceActivity_ || voiceActivity_[voice] != 0) {
                sum += static_cast<DecimalValueProcessor*>(processor(voice))->voiceValue();
                ++active;
            }
        }
        // Two active voices at 0.2 and 0.6 publish 0.4; with none active the node's own first
        // sample stands in.
        publishDouble(active > 0 ? sum / active : out.data()[0], relativeActive_);
    }
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (!voiceActivity_ || voiceActivity_[voice] != 0)
            static_cast<DecimalValueProcessor*>(processor(voice))->computeVoice(frames);
    }
    setFlag(resetSmoothingFlag, false);
}

// Polyphonic mappings alone do not select the polyphonic routine; the node must be polyphonic too.
// Otherwise processModulated runs, which adds the monophonic mappings only.
engine::ProcessFunction DecimalValueAtomNode::runningProcessFunction()
{
    if (!hasModulation())
        return engine::ProcessFunction::of<&DecimalValueAtomNode::processUnmodulated>(this);
    if (hasPolyphonicModulation() && isPolyphonic())
        return engine::ProcessFunction::of<&DecimalValueAtomNode::processPolyphonic>(this);
    return engine::ProcessFunction::of<&DecimalValueAtomNode::processModulated>(this);
}

} // namespace kvl::mirror
