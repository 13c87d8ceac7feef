#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Inport.h"
#include "engine/core/port/Outport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// A processor whose ports come from its creation record: one inport per input kind, one outport
// per output kind with a buffer of (block size << rate shift) frames. It becomes ready once every
// inport that is not optional is connected, and stays ready when one is disconnected again (a
// running graph keeps its processors running while it is rewired).
class DynamicPortsProcessor : public Processor
{
public:
    const Outport* getOutport(std::int32_t port) override;
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return static_cast<std::int32_t>(inports_.size()); }
    std::int32_t outportCount() override { return static_cast<std::int32_t>(outports_.size()); }
    bool isReady() override { return ready_; }
    void inportConnected(std::int32_t port) override;
    void inportDisconnected(std::int32_t port) override;

    // Builds the ports of the record; the concrete processor's constructor calls it (model thread).
    virtual void createPorts(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters);
    // The processor has just become ready; nothing by default.
    virtual void onReady() {}
    // The frame capacity of an outport's buffer, given the frames the rate asks for.
    virtual std::int32_t outportFrames(std::int32_t, std::int32_t frames) { return frames; }

protected:
    // Sets ready (and calls onReady) once every required inport is connected.
    void updateReady();
    // An own outport, for this processor to write; null past the count.
    Outport* ownOutport(std::int32_t port) noexcept
    {
        return port >= 0 && port < outportCount() ? outports_[std::size_t(port)].get() : nullptr;
    }

    std::vector<std::unique_ptr<Inport>> inports_;
    std::vector<std::unique_ptr<Outport>> outports_;
    bool ready_ = false;
};

} // namespace engine
