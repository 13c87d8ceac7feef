#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"

#include <cstdint>

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;

// Decides, frame-accurately, whether a track monitors its live input. In automatic mode the track
// monitors while armed and either no clip plays, the input is not live audio, or the transport
// records; every change of that decision is written to the outport and reported to the model
// (the track's monitor_changed action), which records it as the track's "monitor". Outside automatic mode
// only the application's explicit value reaches the outport, with no report back.
//
// Ports: inport 0 the track's clip events (kind 16: kind 0 a clip starts, 1 it stops); outport 0
// the decision as a discrete boolean (only changes are written; the last value is carried).
//
// The track node sets the fields between slices on the audio thread (and before the processor is
// reachable on the model thread); process runs once per slice on the audio thread.
class AutoMonitorProcessor final : public engine::Processor
{
public:
    static constexpr std::int32_t outputCapacity = 16;

    explicit AutoMonitorProcessor(const engine::ProcessorCreationRecord& record = {},
                                  const engine::ProcessorCreationParameters& parameters = {});

    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    engine::Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t) override { return true; }
    engine::ProcessFunction getProcessFunction() override;

    // Where the automatic decisions are reported; none reports nothing.
    void setActionTarget(EngineCommandQueue* queue, ModelActionTarget* target) noexcept
    {
        queue_ = queue;
        target_ = target;
    }
    // The application set "monitor": the value reaches the outport at the next slice.
    void setExplicitValue(bool value) noexcept
    {
        explicitPending_ = true;
        explicitValue_ = value;
    }
    void requestEvaluation() noexcept { evaluationPending_ = true; }
    void setAutomatic(bool automatic) noexcept { automatic_ = automatic; }
    void setArmed(bool armed) noexcept { armed_ = armed; }
    void setAudioInputLive(bool live) noexcept { audioInputLive_ = live; }

    void process(const engine::BlockContext& context) noexcept;
    // Reads this slice's clip starts and stops into whether a clip plays, deciding and writing
    // nothing: the step before the slice of a track idling inside a clip, whose sequencers run
    // there, so that the decision made when the track wakes knows whether a clip plays. Reading a
    // slice's events twice changes nothing.
    void followClips() noexcept;

    bool output() const noexcept { return last_; }
    bool isAutomatic() const noexcept { return automatic_; }
    bool isArmed() const noexcept { return armed_; }
    bool isClipPlaying() const noexcept { return clipPlaying_; }

private:
    void evaluate(std::int32_t time) noexcept;
    // Calls f with each clip start and stop of the slice, after taking it into clipPlaying_.
    template <class F> void forEachClipEvent(F&& f) noexcept;
    void write(std::int32_t time, bool value) noexcept;

    engine::EventInport input_;
    engine::DiscreteParameterOutport output_{engine::PortKind::boolParameter, outputCapacity};
    EngineCommandQueue* queue_ = nullptr;
    ModelActionTarget* target_ = nullptr;
    bool explicitPending_ = false;
    bool explicitValue_ = false;
    bool evaluationPending_ = false;
    bool automatic_ = false;
    bool audioInputLive_ = false;
    bool armed_ = false;
    bool clipPlaying_ = false;
    bool recording_ = false;
    bool last_ = false;
};

} // namespace kvl::mirror
