#pragma once

// Another program's clipboard data, as the display server hands it over: bytes of a known length
// that nothing vouches for. They become text for the application here, never passed on raw.
#include <string>
#include <string_view>
#include <vector>

namespace windowing {

// UTF-8 text as UTF-16, each byte that starts no valid sequence becoming U+FFFD; the text ends
// before its first U+0000, as a zero-terminated clipboard text does.
std::u16string clipboardText(std::string_view utf8);

// The local files of a "text/uri-list": one URI a line (CR LF or LF), lines starting with '#'
// skipped, "file:" URIs with no host or "localhost" taken in order, their paths percent-decoded
// and then decoded as clipboardText does. Other URIs name no local file and are left out; a '%'
// that starts no escape stays as it is.
std::vector<std::u16string> uriListPaths(std::string_view uriList);

// A file list of the application (each path followed by one zero unit, an empty path ending it)
// as a "text/uri-list" of "file://" URIs, CR LF after each; bytes other than letters, digits,
// "-._~/" percent-encoded. The inverse of uriListPaths for absolute paths.
std::string uriListOf(std::u16string_view fileList);

} // namespace windowing
