#pragma once

#include "vamp-plugins/onset-analyzer/OnsetDetector.h"

#include "base/core/SmartPtr.h"
#include "engine/core/files/SampleBlockBuffer.h"

#include <vamp-sdk/Plugin.h>

#include <array>
#include <cstdint>
#include <string>

namespace onset_analyzer {

// The Vamp plug-in "OnsetAnalyzer": reports the onsets (transients) of a mono signal on its output
// "transients", one time stamp and the size of the rise per onset. It keeps the last three blocks
// and analyses each block once the next one has come (the band filters look past the block's end),
// so process returns the onsets of the block before, and getRemainingFeatures those of the last
// one. The host calls one instance from one thread at a time.
class OnsetAnalyzer : public Vamp::Plugin
{
public:
    static constexpr std::size_t preferredBlockSize = 65536;

    explicit OnsetAnalyzer(float inputSampleRate);

    std::string getIdentifier() const override { return "OnsetAnalyzer"; }
    std::string getName() const override { return "Onset Analyzer"; }
    std::string getDescription() const override { return "Detect transients"; }
    std::string getMaker() const override { return "Tenvol"; }
    std::string getCopyright() const override { return "2026 Tenvol"; }
    int getPluginVersion() const override { return 2; }

    ParameterList getParameterDescriptors() const override;
    // RaiseThreshold (percent) and NoiseFloor (dB); 0 for any other identifier.
    float getParameter(std::string identifier) const override;
    // Stores a finite value as given, unclamped; a non-finite one or another identifier is ignored.
    void setParameter(std::string identifier, float value) override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    std::size_t getPreferredBlockSize() const override { return preferredBlockSize; }
    std::size_t getPreferredStepSize() const override { return 0; }
    std::size_t getMinChannelCount() const override { return 1; }
    std::size_t getMaxChannelCount() const override { return 1; }
    OutputList getOutputDescriptors() const override;

    // Resets, then sets up for blocks of blockSize frames of which the first stepSize are analysed
    // (blocks start stepSize frames apart). False, with the earlier set-up kept, for other than one
    // channel, blocks shorter than the band filters need (SubbandFilterBank::minimumFrames), a
    // step of 0, an input rate below 1 Hz or blocks too large to hold.
    bool initialise(std::size_t inputChannels, std::size_t stepSize, std::size_t blockSize) override;
    // Back to the start of a run: no block held, the detector as constructed.
    void reset() override;

    // Takes blockSize samples of the first channel; returns the onsets of the previous block.
    // Before a successful initialise: an error line on standard error and no features.
    FeatureSet process(const float* const* inputBuffers, Vamp::RealTime timestamp) override;
    // The onsets of the last block taken, once at the end of a run; the blocks held stay as they are.
    FeatureSet getRemainingFeatures() override;

    // 10^(NoiseFloor / 20) as the detector uses it.
    float noiseFloorAmplitude() const noexcept { return detector_.tracker().noiseFloorAmplitude(); }

private:
    // One block of the history: its samples, its time, and the frames just before it in time that
    // the band filters start from (set when the block is analysed).
    struct HistorySlot
    {
        base::core::SmartPtr<engine::SampleBlockBuffer> block;
        base::core::SmartPtr<engine::SampleBlockBuffer> leadIn;
        Vamp::RealTime timestamp;
    };

    // The onsets of history slot `analysed`, with `before` the slot of the block before it or -1
    // and next the block after it, if any.
    FeatureSet analyse(std::int32_t analysed, std::int32_t before, const engine::SampleBlockBuffer* next);
    void fillLeadIn(HistorySlot& slot, const HistorySlot* before) const;

    OnsetDetector detector_;
    std::uint32_t stepUsed_ = 0; // 0: not initialised
    std::uint32_t channels_ = 0;
    std::uint32_t blockSize_ = 0;
    std::int32_t blocksHeld_ = 0;
    std::int32_t nextSlot_ = 0;
    std::array<HistorySlot, 3> history_;
    float raiseThreshold_ = 12.0f;
    float noiseFloorDb_ = -60.0f;
};

} // namespace onset_analyzer
