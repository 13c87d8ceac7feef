#pragma once
// Layers and pads for the tests of nested chains, their containers and the drum pads: a nested
// chain around a device chain whose one device's contents is a generic module with a constant
// level atom (so that it sleeps when its level is zero and nothing feeds it), with an optional
// mixer. Test code only.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/chains/DeviceChainMixerModuleNode.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/testsupport/ModuleFixture.h"

#include <memory>

namespace kvl::mirror::nested_test {

using engine::PortKind;
using module_test::TestModule;

constexpr engine::ProcessingFormat format = TestModule::format;

inline engine::BlockContext slice(std::int32_t frames = format.blockSize)
{
    return engine::testsupport::contextOf(frames, format.sampleRate);
}

// A boolean parameter outport the test writes (a device's enabled switch, a mixer's mute).
class SwitchStandIn : public ComponentNode
{
public:
    explicit SwitchStandIn(bool on) : ComponentNode(nullptr) { hold(on); }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    void hold(bool on) { source.events({{engine::carriedEventTime, on}}); }
    engine::testsupport::BoolSource source{PortKind::boolParameter};
};

// A decimal parameter outport: a constant mono level.
class LevelStandIn : public ComponentNode
{
public:
    explicit LevelStandIn(float value) : ComponentNode(nullptr)
    {
        source.constant({value, value, value, value, value, value, value, value});
    }
    const engine::Outport* getOutport(std::int32_t port) override
    {
        return port == 0 ? &source.port : nullptr;
    }
    engine::testsupport::AudioSource source{format.blockSize, 1};
};

// A nested chain whose device outputs `level` on both channels while its module is awake. The
// module sleeps after `timeoutSeconds` of silence while nothing feeds it. A device that is off
// leaves the chain idle whenever nothing arrives.
struct Layer
{
    explicit Layer(float level, bool withMixer = false, bool active = true, bool forDrums = false,
                   std::int32_t playNote = 60, bool deviceOn = true, double timeoutSeconds = 0.01)
        : contents(0, -120.0, timeoutSeconds), device(nullptr, format, true, false),
          chain(*new DeviceChainNode(nullptr, DeviceChainSetup{format})), node(nullptr, active)
    {
        contents.addOutputChain(PortKind::audioStereo);
        contents.level(0, level);
        contents.node.wakeUp();
        device.syncFromParts(&enabled, nullptr, &contents.node, 0, deviceOn);
        chain.childInserted(0, &device, 0);
        if (withMixer) {
            MixerSetup setup;
            setup.format = format;
            setup.volume = &volume;
            setup.pan = &pan;
            setup.mute = &mute;
            mixer = new DeviceChainMixerModuleNode(nullptr, setup, nullptr, nullptr, nullptr);
        }
        NestedDeviceChainParts parts; // the nested chain owns its chain and mixer
        parts.chain = &chain;
        parts.mixer = mixer;
        parts.isForDrums = forDrums;
        parts.playNote = playNote;
        node.sync(parts);
        node.prepare();
    }
    ~Layer()
    {
        // The container may be gone: the chain stops telling the nested chain, whose inputs were
        // the container's, before it lets the device go (the device is the layer's).
        chain.attach(nullptr);
        chain.relationCleared(0);
    }

    void setActive(bool on)
    {
        const std::unique_ptr<engine::Arguments> arguments(engine::Arguments::withBool(on));
        node.applyAttribute(core::line::nested_device_chain::message::active, arguments.get());
    }

    SwitchStandIn enabled{true};
    TestModule contents;
    NativeDeviceNode device;
    LevelStandIn volume{1.0f};
    LevelStandIn pan{0.0f};
    SwitchStandIn mute{false};
    DeviceChainNode& chain;
    DeviceChainMixerModuleNode* mixer = nullptr;
    NestedDeviceChainNode node;
};

// The first frame of a port's audio as a reader sees it (-1 without a buffer).
inline float leftAt(const engine::Outport* port, std::int32_t frame = 0)
{
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(port);
    return buffer ? buffer->data()[frame * buffer->stride] : -1.0f;
}

inline void run(engine::Processable& node, std::int32_t slices = 1, std::int32_t frames = format.blockSize)
{
    for (std::int32_t i = 0; i < slices; ++i)
        if (!node.processFunction().isNone())
            node.processFunction()(slice(frames));
}

} // namespace kvl::mirror::nested_test
