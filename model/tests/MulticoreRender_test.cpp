// A document of many playing tracks rendered on several workers of the engine's executor equals its
// serial render sample for sample, and neither the slice thread nor the workers allocate.

#include "SyntheticDocument.h"

#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/KavelDocument.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/ParallelComponentExecutor.h"
#include "engine/core/runtime/SliceScope.h"
#include "engine/core/runtime/WorkerPool.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

// These three constants belong together: 375 slices of 128 frames are 48000 frames, exactly one
// second at this rate. Changing one alone changes how much music is compared.
constexpr std::int32_t frames = 128;
constexpr std::int32_t rate = 48000;
constexpr std::int32_t slices = 375; // 1 s: two beats at 120 bpm

// Counts the allocations of every thread while it runs a slice scope (the workers' tasks among
// them), through an allocation trap of that thread's own.
std::atomic<std::int64_t> scopeAllocations{0};
// An optional, so that the trap starts and ends with the scope and not with the thread.
thread_local std::optional<engine::testsupport::AllocationTrap> scopeTrap;
thread_local std::int32_t scopeDepth = 0;

void enterScope() noexcept
{
    // Only the outermost scope sets the trap. A nested one raises the depth from 1 to 2 and leaves
    // the running trap, and its count, alone.
    if (scopeDepth++ == 0)
        scopeTrap.emplace();
}
void leaveScope() noexcept
{
    if (--scopeDepth == 0) {
        // Read before the reset destroys the trap. The total is atomic because several workers can
        // leave their scopes at the same time.
        scopeAllocations.fetch_add(scopeTrap->allocations());
        scopeTrap.reset();
    }
}
void nothing() noexcept {}
// Installed by address, so it has to outlive the rendering; at namespace scope it does.
constexpr engine::SliceScope::Watch countingWatch{enterScope, leaveScope, nothing, nothing};

// The master's left and right channels of the document's first `slices` slices from beat 0.
std::vector<float> render(engine::ComponentExecutor* executor, std::int64_t& allocations)
{
    // Each call builds a fresh document with the same settings, so two renders start from the same
    // state and can be compared.
    SmartPtr<KavelDocument> document = model::test::syntheticDocument({.tracks = 8,
                                                                       .clips = 8,
                                                                       .notes = 8 * 16,
                                                                       .instrument = true,
                                                                       .instrumentOnEveryTrack = true,
                                                                       .returnTracks = 2,
                                                                       .routed = true,
                                                                       .everyTrackSends = true});
    // Declared after the document and before the root, so the root is destroyed first, while both
    // things it was built from still exist.
    DocumentNodeModel model(*document);
    auto root = std::make_unique<kvl::mirror::KavelDocumentNode>(document.get(), model);
    root->installRunOrders();
    root->transport()->startPlayback();
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    context.rateReciprocal = 1.0 / rate;
    // Null for the serial render.
    context.executor = executor;
    const engine::Outport* master = root->mainTrackGroup()->getOutport(0);
    // An ASSERT cannot be used in a function that returns a value, so a null master only records a
    // failure here; the slice lambda then adds no samples.
    EXPECT_TRUE(master);
    std::vector<float> output;
    // Room for 375 * 128 * 2 = 96000 floats up front, so that push_back does not allocate while
    // the trap counts.
    output.reserve(std::size_t(slices) * frames * 2);
    const auto slice = [&] {
        root->processBlock(context);
        const engine::AudioBuffer* buffer = master ? engine::resolvedAudioBuffer(master) : nullptr;
        for (std::int32_t f = 0; buffer && f < frames; ++f) {
            // Channels are interleaved: frame f begins at stride * f, with left first and right
            // next to it.
            output.push_back(buffer->data()[buffer->stride * f]);
            output.push_back(buffer->data()[buffer->stride * f + 1]);
        }
    };
    slice(); // the first slice may fill what it fills once
    // Clears what an earlier render left in the shared total, before the watch can add to it.
    scopeAllocations = 0;
    engine::SliceScope::installWatch(&countingWatch);
    {
        engine::testsupport::AllocationTrap trap;
        // Starts at 1 because the first slice is already in the output: 374 slices are counted,
        // 375 returned.
        for (std::int32_t i = 1; i < slices; ++i)
            slice();
        allocations = trap.allocations();
    }
    // The watch is removed before the total is read, so later scopes add nothing to it.
    engine::SliceScope::installWatch(nullptr);
    allocations += scopeAllocations.load();
    return output;
}

TEST(MulticoreRender, everyWorkerCountRendersTheSerialSamplesWithoutAllocating)
{
    // No count can be -1, so a render that failed to store its result would not pass for zero.
    std::int64_t allocations = -1;
    const std::vector<float> serial = render(nullptr, allocations);
    EXPECT_EQ(allocations, 0);
    float peak = 0;
    for (float sample : serial)
        peak = std::max(peak, std::abs(sample));
    // Two silent renders would be equal too, so the comparison means something only if sound came
    // out.
    ASSERT_GT(peak, 0.01f) << "the tracks play";

    struct Case
    {
        std::int32_t workers;
        engine::ParallelComponentExecutor::Spreading spreading;
    };
    using Spreading = engine::ParallelComponentExecutor::Spreading;
    for (const Case c :
         {Case{1, Spreading::always}, Case{3, Spreading::always}, Case{3, Spreading::whenFaster}}) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers"
                                        << (c.spreading == Spreading::always ? "" : ", choosing the way"));
        // Declared before the executor that refers to it, so it is destroyed after it.
        engine::WorkerPool pool;
        pool.threads().setWorkerCount(c.workers);
        auto executor = std::make_unique<engine::ParallelComponentExecutor>(pool, c.spreading);
        allocations = -1;
        const std::vector<float> parallel = render(executor.get(), allocations);
        EXPECT_EQ(allocations, 0);
        // Compares length and samples without tolerance. Float rounding depends on the order of
        // additions, so the tracks must be summed in the same order whichever worker ends first.
        EXPECT_TRUE(parallel == serial) << "the render differs from the serial one";
    }
}

} // namespace
