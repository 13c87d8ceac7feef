#include "OnsetAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

namespace onset_analyzer {

using engine::SampleBlockBuffer;

namespace {

constexpr const char* raiseThresholdId = "RaiseThreshold";
constexpr const char* noiseFloorId = "NoiseFloor";
constexpr std::int64_t leadInFrames = SubbandFilterBank::history;

} // namespace

OnsetAnalyzer::OnsetAnalyzer(float inputSampleRate)
    : Vamp::Plugin(inputSampleRate), detector_(inputSampleRate)
{
    detector_.tracker().setRaiseThreshold(raiseThreshold_);
    detector_.tracker().setNoiseFloor(noiseFloorDb_);
}

OnsetAnalyzer::ParameterList OnsetAnalyzer::getParameterDescriptors() const
{
    ParameterDescriptor raise;
    raise.identifier = raiseThresholdId;
    raise.name = "Attack Threshold";
    raise.description = "";
    // Moved in whole: g++ 12 at -O3 warns falsely (-Wrestrict) on a one-character assign.
    raise.unit = std::string("%");
    raise.minValue = 0.0f;
    raise.maxValue = 100.0f;
    raise.defaultValue = 12.0f;
    raise.isQuantized = false;

    ParameterDescriptor floor;
    floor.identifier = noiseFloorId;
    floor.name = "Noise Floor";
    floor.description = "Level in decibels required for an onset to be considered as detected.";
    floor.unit = "dB";
    floor.minValue = -100.0f;
    floor.maxValue = -20.0f;
    floor.defaultValue = -60.0f;
    floor.isQuantized = false;
    return {raise, floor};
}

float OnsetAnalyzer::getParameter(std::string identifier) const
{
    if (identifier == raiseThresholdId)
        return raiseThreshold_;
    if (identifier == noiseFloorId)
        return noiseFloorDb_;
    return 0.0f;
}

void OnsetAnalyzer::setParameter(std::string identifier, float value)
{
    // A NaN would make every rise fail its test, or the floor amplitude NaN: ignored, as is an
    // infinity, which no level or percentage means.
    if (!std::isfinite(value))
        return;
    if (identifier == raiseThresholdId) {
        raiseThreshold_ = value;
        detector_.tracker().setRaiseThreshold(value);
    } else if (identifier == noiseFloorId) {
        noiseFloorDb_ = value;
        detector_.tracker().setNoiseFloor(value);
    }
}

OnsetAnalyzer::OutputList OnsetAnalyzer::getOutputDescriptors() const
{
    OutputDescriptor d;
    d.identifier = "transients";
    d.name = "Transients";
    d.description = "The locations of transients";
    d.unit = "";
    d.hasFixedBinCount = true;
    d.binCount = 1;
    d.hasKnownExtents = false;
    d.minValue = 0.0f;
    d.maxValue = 2.0f;
    d.isQuantized = false;
    d.sampleType = OutputDescriptor::VariableSampleRate;
    d.sampleRate = m_inputSampleRate;
    d.hasDuration = false;
    return {d};
}

void OnsetAnalyzer::reset()
{
    nextSlot_ = 0;
    blocksHeld_ = 0;
    detector_.reset();
}

bool OnsetAnalyzer::initialise(std::size_t inputChannels, std::size_t stepSize, std::size_t blockSize)
{
    reset();
    if (inputChannels < getMinChannelCount() || inputChannels > getMaxChannelCount())
        return false;
    if (blockSize < static_cast<std::size_t>(SubbandFilterBank::minimumFrames) ||
        blockSize > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) || stepSize == 0)
        return false;
    const auto frames = static_cast<std::int64_t>(blockSize);
    const auto step = static_cast<std::int64_t>(std::min(stepSize, blockSize));

    // Everything is made before anything is replaced, so a refusal keeps the earlier set-up.
    std::array<HistorySlot, 3> history;
    try {
        for (HistorySlot& slot : history) {
            slot.block = SampleBlockBuffer::create(frames, 1, 1);
            slot.leadIn = SampleBlockBuffer::create(leadInFrames, 1, 1);
        }
        if (!detector_.initialise(frames, step))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    history_ = std::move(history);
    channels_ = static_cast<std::uint32_t>(inputChannels);
    blockSize_ = static_cast<std::uint32_t>(blockSize);
    stepUsed_ = static_cast<std::uint32_t>(step);
    return true;
}

void OnsetAnalyzer::fillLeadIn(HistorySlot& slot, const HistorySlot* before) const
{
    // The frames just before the block in time. With a step below the block the blocks overlap, so
    // they lie inside the block before (its first frames), or further back in that block's own
    // lead-in; the time stamps give the distance, the step stands in where they do not advance.
    float* leadIn = slot.leadIn->signal(0);
    if (before == nullptr) {
        std::fill_n(leadIn, leadInFrames, 0.0f);
        return;
    }
    const std::uint32_t rate = detector_.tracker().rate();
    std::int64_t gap = Vamp::RealTime::realTime2Frame(slot.timestamp, rate) -
                       Vamp::RealTime::realTime2Frame(before->timestamp, rate);
    if (gap <= 0)
        gap = stepUsed_;
    const float* earlier = before->block->signal(0);
    const float* earlierLeadIn = before->leadIn->signal(0);
    for (std::int64_t j = 0; j < leadInFrames; ++j) {
        // Frame j of the lead-in, counted from the start of the block before.
        const std::int64_t frame = j - leadInFrames + gap;
        if (frame >= blockSize_)
            leadIn[j] = 0.0f; // past the block before: a gap in the input
        else if (frame >= 0)
            leadIn[j] = earlier[frame];
        else
            leadIn[j] = earlierLeadIn[leadInFrames + frame];
    }
}

OnsetAnalyzer::FeatureSet OnsetAnalyzer::analyse(std::int32_t analysed, std::int32_t before,
                                                 const SampleBlockBuffer* next)
{
    HistorySlot& slot = history_[analysed];
    fillLeadIn(slot, before >= 0 ? &history_[before] : nullptr);
    return detector_.detectOnsets(slot.timestamp, slot.leadIn.get(), slot.block.get(), next);
}

OnsetAnalyzer::FeatureSet OnsetAnalyzer::process(const float* const* inputBuffers, Vamp::RealTime timestamp)
{
    if (stepUsed_ == 0) {
        std::cerr << "ERROR: OnsetAnalyzer::process: OnsetAnalyzer has not been initialised" << std::endl;
        return {};
    }
    HistorySlot& current = history_[nextSlot_];
    std::copy_n(inputBuffers[0], blockSize_, current.block->signal(0));
    current.timestamp = timestamp;

    FeatureSet features;
    if (blocksHeld_ >= 1)
        features =
            analyse((nextSlot_ + 2) % 3, blocksHeld_ >= 2 ? (nextSlot_ + 1) % 3 : -1, current.block.get());
    ++blocksHeld_;
    nextSlot_ = (nextSlot_ + 1) % 3;
    return features;
}

OnsetAnalyzer::FeatureSet OnsetAnalyzer::getRemainingFeatures()
{
    if (blocksHeld_ < 1)
        return {};
    return analyse((nextSlot_ + 2) % 3, blocksHeld_ >= 2 ? (nextSlot_ + 1) % 3 : -1, nullptr);
}

} // namespace onset_analyzer
