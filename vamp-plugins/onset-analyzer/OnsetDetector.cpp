/*
 * Splits a block into four band signals, then feeds them to the tracker step by step, which adds
 * the onsets it accepts to the returned set. The band buffer exists only after a successful
 * initialise, and the tracker's state runs on between calls, so blocks must come in time order.
 */
#include "OnsetDetector.h"

#include <algorithm>

namespace onset_analyzer {

OnsetDetector::OnsetDetector(float sampleRate) : sampleRate_(sampleRate), tracker_(sampleRate) {}

bool OnsetDetector::initialise(std::int64_t blockSize, std::int64_t stepSize)
{
    // The negated comparison also refuses a NaN sample rate.
    if (blockSize < SubbandFilterBank::minimumFrames || stepSize < 1 || !(sampleRate_ >= 1.0f))
        return false;
    bank_.setup(bandEdges, sampleRate_);
    bands_ = engine::SampleBlockBuffer::create(blockSize, 1, SubbandFilterBank::bandCount);
    // With a step longer than the block, the frames between blocks go unanalysed.
    stepUsed_ = std::min(stepSize, blockSize);
    tracker_.reset();
    return true;
}

Vamp::Plugin::FeatureSet OnsetDetector::detectOnsets(Vamp::RealTime blockTime,
                                                     const engine::SampleBlockBuffer* history,
                                                     const engine::SampleBlockBuffer* block,
                                                     const engine::SampleBlockBuffer* next)
{
    Vamp::Plugin::FeatureSet features;
    if (block == nullptr || !bands_ || !bank_.process(*block, *bands_, history, next))
        return features;

    const float* band[SubbandFilterBank::bandCount];
    for (std::int32_t b = 0; b < SubbandFilterBank::bandCount; ++b)
        band[b] = bands_->signal(b, 0);
    // 8190 used frames give k = 0 to 8188, which is 2048 steps.
    for (std::int64_t k = 0; k < stepUsed_; k += OnsetTracker::decimation) {
        const float x = tracker_.followEnvelopes({band[0][k], band[1][k], band[2][k], band[3][k]});
        tracker_.analyseStep(
            x, blockTime + Vamp::RealTime::frame2RealTime(static_cast<long>(k), tracker_.rate()), features);
    }
    return features;
}

} // namespace onset_analyzer
