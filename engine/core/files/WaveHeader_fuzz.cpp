// WAV files from outside (samples a document names): the header scan must refuse what it cannot
// use with IOException and never read, allocate or divide by what it did not check, count no frame
// the file does not hold and keep no more chunks than its bound; an accepted file's first block and
// a header refresh must not fail in any other way.
#include "engine/core/files/WaveSampleFile.h"

#include "base/core/Exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/wave-header-fuzz-" +
               std::to_string(::getpid()) + ".wav";
    }();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    try {
        engine::WaveSampleFile file;
        file.open(base::core::String::fromUtf8(path.c_str()), engine::WaveSampleFile::read);
        // The frames counted are frames the file holds, and the chunks kept stay within their bounds.
        if (file.channelCount() < 1 || file.channelCount() > engine::WaveSampleFile::maxChannels ||
            file.blockAlign() !=
                std::uint32_t(file.channelCount() * engine::bytesPerSample(file.sampleFormat())) ||
            file.frameCount() * file.blockAlign() > size ||
            file.chunksBeforeData().size() + file.chunksAfterData().size() >
                engine::WaveSampleFile::maxKeptChunks)
            std::abort();
        const auto block = file.readBlock(0, std::int64_t(std::min<std::uint64_t>(file.frameCount(), 4096)));
        if (block->channels() != file.channelCount())
            std::abort();
        file.refreshHeader();
    } catch (const base::core::IOException&) {
    }
    std::remove(path.c_str());
    return 0;
}
