#pragma once
// Engine configurations that select an audio host interface, as the application sends them when
// its audio preferences name one (not a test configuration): for the end-to-end runs of the
// engine program on real devices.

#include "kavel_preferences/AudioHostApi.h"
#include "kavel_preferences/AudioIoDevice.h"

#include "base/core/SmartPtr.h"

#include <string>

namespace kvl::kavel_engine::testsupport {

// A configuration for document service 7 whose audio preferences select `api` (with its devices,
// buses and connections). Needs the engine's model (model::test::engineModel()).
std::string configurationSelecting(const base::core::SmartPtr<kvl::preferences::AudioHostApi>& api);

// Gives `device` a stereo output bus "Main" on channels 0 and 1, its cue and preview destination.
void addMainOutputBus(kvl::preferences::AudioIoDevice& device);

// A configuration for document service 7 that selects the JACK host interface, the engine its
// transport master: its device has the bus "Main", channels 0 and 1 connected to the server's
// "system:playback_1" and "system:playback_2".
std::string jackConfiguration();

} // namespace kvl::kavel_engine::testsupport
