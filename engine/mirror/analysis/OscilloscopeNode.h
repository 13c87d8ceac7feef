#pragma once

#include "engine/core/port/Inport.h"
#include "engine/core/processors/analysis/Oscilloscope.h"
#include "engine/mirror/analysis/AnalysisAtomNode.h"
#include "engine/mirror/messages/kavel_core/OscilloscopeAtomLine.h"

#include <cstdint>

namespace kvl::mirror {

// The node of an oscilloscope (engine::Oscilloscope). Inports: 0 signal A, 1 signal B, 2 time base,
// 3 scale A, 4 scale B (audio, first frame), 5 trigger mode (integer parameter), 6 trigger level,
// 7 hold-off in seconds (audio, first frame), 8 trigger slope, 9 show B (integer parameters; show B
// is taken only in a slice in which it changed), 10 note events (trigger mode 3). The is-frozen
// message freezes it. It runs while should-be-updated is set, both signals are connected and it is not
// frozen; whenever its routine is re-cached without those, and on activation and reset, the
// capture restarts and the last points are offered to the record once more.
class OscilloscopeNode final : public SharedMemoryAnalysisAtomNode,
                               private core::line::oscilloscope_atom::Messages
{
public:
    static constexpr std::int32_t inports = 11;

    OscilloscopeNode(const AnalysisNodeSetup& setup, bool frozen);
    ~OscilloscopeNode() override;

    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    void refreshProcessFunction(engine::Processable* child) override;
    void activate() override;
    void resetState() override;
    std::int32_t inportCount() override { return inports; }
    engine::PortKind inportKind(std::int32_t port) override;

    void process(const engine::BlockContext& context) noexcept;

    const engine::Oscilloscope& scope() const noexcept { return scope_; }

private:
    void onIsFrozen(bool frozen) override;
    bool runs() const noexcept;
    void restart();

    engine::Oscilloscope scope_;
    engine::Inport* inports_[inports];
    bool frozen_;
};

} // namespace kvl::mirror
