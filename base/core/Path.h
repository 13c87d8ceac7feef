#pragma once

#include "base/core/String.h"

namespace base::core {

// Portable paths: elements separated by "/", the first element naming the top folder (see
// FileSystem::toNativePath). These functions only look at the text; nothing is collapsed or
// checked.

// Everything before the last "/"; the empty String when there is none.
String parentPath(const String& path);

// Everything after the last "/"; the whole path when there is none, empty when it ends in "/".
String fileName(const String& path);

// path + "/" + name; the name alone when the path is empty, the path alone when the name is.
String appendPath(const String& path, const String& name);

// Everything before the last "." of the last element; the path unchanged when that element has no
// ".". "a/Synth.so" gives "a/Synth", "a/Plug.ins/Synth" stays, "a/.so" gives "a/".
String removeFileExtension(const String& path);

} // namespace base::core
