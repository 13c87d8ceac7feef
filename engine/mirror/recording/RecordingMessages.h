#pragma once
// The action by which a recorded file's end reaches its track recorder on the model thread, posted
// by the Sample writer thread once the file is closed (beside the node's actions 0 to 44).

#include <cstdint>

namespace kvl::core::messages::recording {

constexpr std::int32_t audioFileWritten = 46; // int32 audio file id, int64 frames on disk

} // namespace kvl::core::messages::recording
