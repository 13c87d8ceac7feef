// A generic module node per 32-frame slice: its routine over N trivial atoms (each only counts its
// slice) against the same atoms' routines called from a flat array, so that the difference is the
// module's own cost per slice. A module asleep and a device switched off (its contents suspended)
// show what runs when nothing should. Figures: bench/README.md.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/testsupport/ModuleFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using kvl::mirror::module_test::TestModule;

engine::BlockContext slice()
{
    return engine::testsupport::contextOf(32, 48000);
}

std::vector<std::int16_t> orderOf(std::int32_t n)
{
    std::vector<std::int16_t> order;
    for (std::int32_t i = 0; i < n; ++i)
        order.push_back(std::int16_t(i));
    return order;
}

void moduleOfTrivialAtoms(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    TestModule module(0, -200.0); // never sleeps
    for (std::int32_t i = 0; i < n; ++i)
        module.addAtom({}, {});
    module.finish(orderOf(n));
    module.node.wakeUp();
    const engine::BlockContext context = slice();
    const engine::ProcessFunction routine = module.node.processFunction();
    for (auto _ : state)
        routine(context);
    state.counters["atoms"] = n;
}

void flatArrayOfTrivialAtoms(benchmark::State& state)
{
    const auto n = std::int32_t(state.range(0));
    TestModule module;
    std::vector<engine::ProcessFunction> routines;
    for (std::int32_t i = 0; i < n; ++i)
        routines.push_back(module.addAtom({}, {}).processFunction());
    const engine::BlockContext context = slice();
    for (auto _ : state) {
        for (const engine::ProcessFunction& routine : routines)
            routine(context);
        benchmark::ClobberMemory();
    }
    state.counters["atoms"] = n;
}

// The call site of a parent: a module asleep has no routine, so only the check is left.
void sleepingModule(benchmark::State& state)
{
    TestModule module;
    for (std::int32_t i = 0; i < 16; ++i)
        module.addAtom({}, {});
    module.finish(orderOf(16));
    const engine::BlockContext context = slice();
    for (auto _ : state) {
        const engine::ProcessFunction& routine = module.node.processFunction();
        if (!routine.isNone())
            routine(context);
        benchmark::ClobberMemory();
    }
    if (module.processor(0).runs != 0)
        state.SkipWithError("a sleeping module ran");
}

// A switched-off device with no fade running: the bypass path runs, the contents do not.
void suspendedDevice(benchmark::State& state)
{
    TestModule contents(0, -200.0);
    contents.addOutputChain(engine::PortKind::audioStereo);
    contents.node.wakeUp();
    kvl::mirror::NativeDeviceNode device(nullptr, TestModule::format, true, false);
    engine::testsupport::BoolSource enabled(engine::PortKind::boolParameter);
    struct Switch : kvl::mirror::ComponentNode
    {
        explicit Switch(engine::Outport* port) : ComponentNode(nullptr), port(port) {}
        const engine::Outport* getOutport(std::int32_t i) override { return i == 0 ? port : nullptr; }
        engine::Outport* port;
    } enabledNode(&enabled.port);
    enabled.events({{0, false}});
    engine::testsupport::AudioSource input(32, 2);
    device.syncFromParts(&enabledNode, nullptr, &contents.node, 0, true);
    device.connectInport(0, &input.port);
    device.setInputActive(0, true);
    const engine::BlockContext context = slice();
    device.processFunction()(context);
    enabled.carry();
    const std::int32_t before = contents.processor(0).runs;
    for (auto _ : state)
        device.processFunction()(context);
    if (contents.processor(0).runs != before)
        state.SkipWithError("the suspended contents ran");
}

BENCHMARK(moduleOfTrivialAtoms)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK(flatArrayOfTrivialAtoms)->Arg(1)->Arg(16)->Arg(128);
BENCHMARK(sleepingModule);
BENCHMARK(suspendedDevice);

} // namespace
