#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Where a recording goes: "<project>/recordings/<base>-<number>.wav". A recording never writes
// outside its project, so an empty project folder, or a base name that is empty, holds "/" or "..",
// or a control character, gives no name (the reason in `why` when given).
std::optional<std::string> makeRecordingFileName(std::string_view projectDirectory, std::string_view baseName,
                                                 std::int32_t number, std::string* why = nullptr);

// Makes the folder that holds `path` (a native path) and the folders above it when it is not a
// directory yet. Throws base::core::IOException ("Could not create directory ...") when it cannot.
void ensureParentFolder(const std::string& path);

} // namespace engine
