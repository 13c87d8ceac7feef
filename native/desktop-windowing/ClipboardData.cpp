/*
 * Turns clipboard bytes into UTF-16 text and file paths, and file paths back into URI text. In
 * uriListPaths each line passes through localPath, percentDecoded and clipboardText in that order;
 * escapes are undone before UTF-8 is decoded because one character may be spread over several
 * escapes. uriListOf goes the other way, from UTF-16 through UTF-8 to escaped bytes. No state is
 * kept between calls.
 */
#include "native/desktop-windowing/ClipboardData.h"

#include "base/core/Utf8Replacing.h"

#include "base/core/String.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace windowing {

namespace {

// Accepts both letter cases; -1 lets the caller tell a non-digit from the value 0.
int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a '%' among the last two characters is copied
        // as it stands.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%C3" gives 12 * 16 + 3 = 195, one raw byte that need not be a character by
                // itself.
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

// The path of a local "file:" URI; empty for any other.
std::string_view localPath(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        // Setting bit 0x20 lowers ASCII capitals, so "FILE:" matches too; ':' already has that
        // bit.
        if ((uri[i] | 0x20) != scheme[i])
            return {};
    }
    std::string_view rest = uri.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return {};
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost")
            return {};
        rest.remove_prefix(slash);
    }
    return rest.starts_with('/') ? rest : std::string_view{};
}

} // namespace

std::u16string clipboardText(std::string_view utf8)
{
    std::u16string text;
    base::core::decodeUtf8Replacing(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), true,
                                    text);
    if (const std::size_t zero = text.find(u'\0'); zero != std::u16string::npos)
        text.resize(zero);
    return text;
}

std::string uriListOf(std::u16string_view fileList)
{
    std::string list;
    while (!fileList.empty()) {
        // A last path without its zero unit gives npos, and substr then takes all that remains.
        const std::size_t end = fileList.find(u'\0');
        const std::u16string path(fileList.substr(0, end));
        if (path.empty())
            break;
        fileList.remove_prefix(end == std::u16string_view::npos ? fileList.size() : end + 1);
        list += "file://";
        for (const char byte : base::core::String::fromWide(path.c_str()).toUtf8()) {
            // std::isalnum is undefined for negative values, which bytes from 0x80 up would be
            // where char is signed.
            const auto value = static_cast<unsigned char>(byte);
            if (std::isalnum(value) || std::strchr("-._~/", byte)) {
                list.push_back(byte);
            } else {
                constexpr char hex[] = "0123456789ABCDEF";
                // The high half comes first: byte 0xC3 becomes "%C3".
                list += {'%', hex[value >> 4], hex[value & 15]};
            }
        }
        list += "\r\n";
    }
    return list;
}

std::vector<std::u16string> uriListPaths(std::string_view uriList)
{
    std::vector<std::u16string> paths;
    while (!uriList.empty()) {
        std::size_t end = uriList.find('\n');
        std::string_view line = uriList.substr(0, end);
        // The rest is cut off before the line is examined, so the skips below still move the loop
        // forward.
        uriList.remove_prefix(end == std::string_view::npos ? uriList.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string_view path = localPath(line);
        if (path.empty())
            continue;
        std::u16string decoded = clipboardText(percentDecoded(path));
        if (!decoded.empty())
            paths.push_back(std::move(decoded));
    }
    return paths;
}

} // namespace windowing
