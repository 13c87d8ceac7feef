#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>

namespace engine {

// An attack, hold, decay, sustain and release envelope with shaped segments, driven by gate
// events. The envelope takes one value per group of four frames and ramps linearly between them;
// each segment follows F_k(x) = f_k(f_k(x)) with f_k(x) = (k + 1 - k x) x (k = 0 straight,
// k > 0 a faster start, k < 0 a slower one).
//
// Ports: inport 0 gate events ({time, bool}, or note triggers by their gate byte; true opens); 1 attack time
// (s); 2 attack shape; 3 hold time (s); 4 decay time (s); 5 decay shape; 6 sustain level (read per group); 7
// release time (s); 8 release shape. Inputs 1 to 5, 7 and 8 are read at the slice's first frame. Outport 0
// the envelope; outport 1 the activity (boolean events: true from the gate's opening until the
// release has ended). A new processor has pushed {0, false} to outport 1.
//
// One gate event acts per group; those left after the slice's last group act after it, without
// output. A value carried from before the slice on the gate input is not a new event and is
// skipped. Attacks shorter than 40 frames (or of 1.1 ms or less) start in the hold segment; hold,
// decay and release times of 0 or less end their segment in the group they begin; a segment never
// passes its end value. A gate closing while the envelope stands at exactly 0 ends the activity
// at once.
//
// Built on the model thread; processed on the thread running its component.
class AhdsrAtomProcessor : public DynamicPortsProcessor
{
public:
    enum class Segment : std::int32_t { idle, attack, hold, decay, sustain, release };

    AhdsrAtomProcessor(const ProcessorCreationRecord& record,
                       const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    // Back to idle at 0; an open activity is closed with {0, false}.
    void deactivate() override;
    void reset() noexcept override
    {
        deactivate();
        releaseLevel_ = 0;
    }

    void process(const BlockContext& context);

    Segment segment() const noexcept { return segment_; }
    bool isActive() const noexcept { return active_; }

private:
    void applyGate(bool open, std::int32_t time, float attackStep);
    void pushActivity(std::int32_t time, bool value);

    bool supported_ = false;
    bool activityIsParameter_ = false;
    bool gateIsTrigger_ = false;
    Segment segment_ = Segment::idle;
    float phase_ = 0;
    float current_ = 0;
    float releaseLevel_ = 0;
    bool active_ = false;
};

// The shape of the envelope's segments: f_k applied twice.
float ahdsrShape(float k, float x) noexcept;

} // namespace engine
