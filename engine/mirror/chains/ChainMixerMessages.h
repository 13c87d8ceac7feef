#pragma once
// The messages that mixer modules and sends post to their nodes (EngineObject::postAttributeChange).
// Each class numbers its own from 0; the arguments are listed in order. Solo, muting by solo and a
// send's pre-fader switch come from the generated hooks (KavelCoreMessages.h). A mixer's sends are
// its node's child relation childrenRelation (EngineMessages.h).

#include "engine/mirror/messages/KavelCoreMessages.h"

#include <cstdint>

namespace kvl::core::messages {

namespace mixer_module {
// {int32 frames, Handover<DelayLine>} (MixerModuleNode::outputDelayArguments, model thread).
constexpr std::int32_t outputAlignmentDelay = 0;
} // namespace mixer_module

namespace device_chain_mixer_module {
// Besides the mixer's: the node of the enclosing track (a TrackMuteProvider) or of its mixer,
// whose mute also mutes this mixer's sends (node reference; null unbinds).
constexpr std::int32_t trackMute = 3;
} // namespace device_chain_mixer_module

namespace send_module {
// {int32 frames, Handover<DelayLine>} (SendModuleNode::outputDelayArguments, model thread).
constexpr std::int32_t outputAlignmentDelay = 1;
} // namespace send_module

namespace automation_lane {
constexpr std::int32_t timeline = 0;  // node reference (null: none)
constexpr std::int32_t valueAtom = 1; // node reference (null: none); a new chain comes with it
} // namespace automation_lane

} // namespace kvl::core::messages
