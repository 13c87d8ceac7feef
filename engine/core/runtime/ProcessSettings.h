#pragma once

#include <atomic>
#include <cstdint>

namespace engine {

// The values that the application's engine configuration sets for an engine (held by its
// EngineServices). They are written on the model thread ("Object Manager") as the configuration arrives or
// changes, and read anywhere without locks: each is one word. Until the configuration arrives they hold the
// defaults below.
struct ProcessSettings
{
    // Frames by which recorded material is moved against the timeline.
    std::atomic<std::int32_t> recordingCorrectionOffset{0};
    std::atomic<bool> alwaysPlayMetronomeDuringPreRoll{false};
    // Whether the document's object manager checks the tree's invariants.
    std::atomic<bool> checkDocumentInvariants{true};
    // (The assertions switch is the base library's: base::core::assertionsEnabled.)
    // The sample players' onset extension and fade lengths, in milliseconds.
    std::atomic<double> onsetExtendMillis{30.0};
    std::atomic<double> fadeMillis{7.0};
};

} // namespace engine
