/*
 * Splits and joins portable paths by scanning the text backwards for the last separator or dot,
 * without touching the file system.
 */
#include "base/core/Path.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

constexpr std::uint32_t separator = '/';

// Index of the last "/", or -1.
std::int64_t lastSeparator(const String& path)
{
    for (std::int64_t i = path.length() - 1; i >= 0; --i) {
        if (path[i] == separator)
            return i;
    }
    return -1;
}

} // namespace

String parentPath(const String& path)
{
    const std::int64_t last = lastSeparator(path);
    // Both "a" and "/a" give the empty String, so the result does not tell them apart.
    return last < 0 ? String() : path.substring(0, last);
}

String fileName(const String& path)
{
    const std::int64_t last = lastSeparator(path);
    return last < 0 ? path : path.substring(last + 1);
}

String appendPath(const String& path, const String& name)
{
    if (name.isEmpty())
        return path;
    // A separator is added even when path already ends in one: "a/" and "b" give "a//b".
    StringBuilder result(path);
    if (!path.isEmpty())
        result.appendChar(separator);
    result.appendString(name);
    return result.toString();
}

String removeFileExtension(const String& path)
{
    for (std::int64_t i = path.length() - 1; i >= 0; --i) {
        if (path[i] == separator)
            return path;
        if (path[i] == '.')
            return path.substring(0, i);
    }
    return path;
}

} // namespace base::core
