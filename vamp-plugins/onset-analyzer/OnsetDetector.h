#pragma once

#include "vamp-plugins/onset-analyzer/OnsetTracker.h"
#include "vamp-plugins/onset-analyzer/SubbandFilterBank.h"

#include "base/core/SmartPtr.h"
#include "engine/core/files/SampleBlockBuffer.h"

#include <vamp-sdk/Plugin.h>
#include <vamp-sdk/RealTime.h>

#include <cstdint>

namespace onset_analyzer {

// The onset detector behind the onset analysis plug-in: filters each analysed block into four
// bands (200, 800, 2000 and 5000 Hz edges), follows them on every fourth frame and reports the
// onsets the tracker accepts as features of output 0. Held by the plug-in; one thread at a time.
class OnsetDetector
{
public:
    static constexpr std::array<float, SubbandFilterBank::bandCount> bandEdges{200.0f, 800.0f, 2000.0f,
                                                                               5000.0f};

    explicit OnsetDetector(float sampleRate);

    // Sets up for blocks of blockSize frames, of which the first min(stepSize, blockSize) are
    // analysed, and resets. False, with nothing set up, for blocks shorter than
    // SubbandFilterBank::minimumFrames, a step size of 0 or a sample rate below 1 Hz.
    bool initialise(std::int64_t blockSize, std::int64_t stepSize);
    void reset() { tracker_.reset(); }

    OnsetTracker& tracker() noexcept { return tracker_; }
    const OnsetTracker& tracker() const noexcept { return tracker_; }

    // The onsets found in block (channel 0), whose first frame is at time blockTime; history is the
    // block before it and next the one after, either may be absent. Empty without a block, before
    // initialise, or for a block shorter than the block size. The step state carries to the next
    // call; the analysis grid restarts at frame 0 of every block.
    Vamp::Plugin::FeatureSet detectOnsets(Vamp::RealTime blockTime, const engine::SampleBlockBuffer* history,
                                          const engine::SampleBlockBuffer* block,
                                          const engine::SampleBlockBuffer* next);

private:
    float sampleRate_;
    SubbandFilterBank bank_;
    OnsetTracker tracker_;
    base::core::SmartPtr<engine::SampleBlockBuffer> bands_;
    std::int64_t stepUsed_ = 0;
};

} // namespace onset_analyzer
