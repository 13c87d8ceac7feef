#pragma once

// Builds WAV files byte by byte for the tests, and reads files back whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace engine::testing {

using Bytes = std::vector<std::uint8_t>;

inline void add16(Bytes& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

inline void add32(Bytes& b, std::uint32_t v)
{
    add16(b, v);
    add16(b, v >> 16);
}

inline void add64(Bytes& b, std::uint64_t v)
{
    add32(b, std::uint32_t(v));
    add32(b, std::uint32_t(v >> 32));
}

inline void addText(Bytes& b, const char* text)
{
    b.insert(b.end(), text, text + std::strlen(text));
}

// id, size, data and the pad byte of an odd size.
inline Bytes chunk(const char* id, const Bytes& data)
{
    Bytes b;
    addText(b, id);
    add32(b, std::uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
    return b;
}

// The 16-byte fmt chunk's data; the block align is channels x bits / 8 unless given.
inline Bytes fmt(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                 std::int64_t givenBlockAlign = -1)
{
    const auto blockAlign = std::uint32_t(givenBlockAlign < 0 ? channels * bits / 8 : givenBlockAlign);
    Bytes b;
    add16(b, tag);
    add16(b, channels);
    add32(b, rate);
    add32(b, rate * blockAlign);
    add16(b, blockAlign);
    add16(b, bits);
    return b;
}

// The 40-byte extensible fmt chunk's data with the sub-format's first field.
inline Bytes fmtExtensible(std::uint32_t kind, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits)
{
    Bytes b = fmt(0xFFFE, channels, rate, bits);
    add16(b, 22);
    add16(b, bits);
    add32(b, 3);
    add32(b, kind);
    const std::uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 12);
    return b;
}

inline Bytes ds64(std::uint64_t riffSize, std::uint64_t dataBytes, std::uint64_t frames)
{
    Bytes b;
    add64(b, riffSize);
    add64(b, dataBytes);
    add64(b, frames);
    add32(b, 0);
    return b;
}

// The header id, its size field (the real size unless given) and "WAVE" (or formType), then chunks.
inline Bytes riff(const char* id, const std::vector<Bytes>& chunks, std::int64_t size = -1,
                  const char* formType = "WAVE")
{
    Bytes body;
    addText(body, formType);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    addText(b, id);
    add32(b, size < 0 ? std::uint32_t(body.size()) : std::uint32_t(size));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline void writeFile(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What a shell command writes on its standard output (a peer program's answer).
inline std::string runCommand(const std::string& command)
{
    std::string output;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        ::pclose(pipe);
    }
    return output;
}

// A fresh folder under the test temp folder, removed with the object; named after the process too,
// so that test programs of two trees or checkouts running at once never share one.
struct TempFolder
{
    explicit TempFolder(const std::string& name)
        : path(std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

} // namespace engine::testing
