/*
 * Translates between VST 2 preset files and calls on a plug-in record. A load first pulls the file
 * into memory; readBankOrPreset then checks the header, settles the byte order in a PresetReader
 * and passes that reader on to readProgram or readBank, which feed the plug-in as they parse.
 * Files with other endings go over whole as a chunk. A save runs the other way: bankBytes queries
 * the plug-in and builds a bank in memory, and savePresetFile puts it on disk. Nothing is kept
 * between calls except what the plug-in itself holds.
 */
#include "pluginhost/lib/Vst2Presets.h"

#include "base/core/CreatedFile.h"
#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace pluginhost {

using base::core::EOSException;
using base::core::IOException;
using base::core::String;
using base::core::StringBuilder;
using namespace vst2;

namespace {

// These codes hold their first letter in the top byte, so they equal a big-endian read of the
// letters in file order. FxCk and FxBk mark a program and a bank of parameter values, FPCh and
// FBCh the same two as opaque chunks.
constexpr std::int32_t ccnK = fourCharacterCode("CcnK");
constexpr std::int32_t fxCk = fourCharacterCode("FxCk");
constexpr std::int32_t fxBk = fourCharacterCode("FxBk");
constexpr std::int32_t fpCh = fourCharacterCode("FPCh");
constexpr std::int32_t fbCh = fourCharacterCode("FBCh");
constexpr std::int32_t prsU = fourCharacterCode("prsU");
constexpr std::int32_t uhPW = fourCharacterCode("uhPW");
constexpr std::int32_t programNameBytes = 28;
constexpr std::int32_t bankReservedBytes = 124;
// Room for what plug-ins write into a name, more than the interface promises.
constexpr std::size_t nameBufferBytes = 256;

std::int32_t swapped(std::int32_t value) noexcept
{
    return static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(value)));
}

VstIntPtr dispatch(AEffect& effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                   void* ptr = nullptr, float opt = 0.0f)
{
    return effect.dispatcher(&effect, opcode, index, value, ptr, opt);
}

// A cursor over the file's bytes that never reads past them: a read of more than is left throws
// EOSException before anything is taken.
class PresetReader
{
public:
    explicit PresetReader(const std::vector<std::uint8_t>& bytes) noexcept : bytes_(bytes) {}

    void setLittleEndian(bool littleEndian) noexcept { littleEndian_ = littleEndian; }
    bool isLittleEndian() const noexcept { return littleEndian_; }
    // Cannot wrap below zero, because take() checks the count before it moves position_.
    std::uint64_t left() const noexcept { return bytes_.size() - position_; }

    // Compares with what is left instead of adding to the position, so a huge count cannot
    // overflow. Callers also use it ahead of a loop, to fail before the first value is handed
    // over.
    void require(std::uint64_t count) const
    {
        if (count > left())
            throw EOSException();
    }

    // Returns a pointer into the caller's vector, not a copy; it stays good as long as that vector
    // is neither changed nor destroyed.
    const std::uint8_t* take(std::uint64_t count)
    {
        require(count);
        const std::uint8_t* start = bytes_.data() + position_;
        position_ += count;
        return start;
    }

    void skip(std::uint64_t count) { take(count); }

    std::int32_t readBigEndian()
    {
        // Widening to unsigned before the shift keeps a top byte of 0x80 or more out of the sign
        // bit of an int.
        const std::uint8_t* b = take(4);
        return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                         (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
    }

    // In the file's byte order.
    std::int32_t readInt()
    {
        const std::int32_t value = readBigEndian();
        return littleEndian_ ? swapped(value) : value;
    }

    float readFloat() { return std::bit_cast<float>(readInt()); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t position_ = 0;
    bool littleEndian_ = false;
};

// Reads a chunk of the given size and hands it over with effSetChunk; a negative size is refused,
// a zero size hands nothing over.
void readChunk(AEffect& effect, PresetReader& reader, VstInt32 chunkIndex)
{
    const std::int32_t size = reader.readInt();
    if (size < 0)
        throw IOException("Data size is negative");
    if (size == 0)
        return;
    // A copy with a zero byte after it, as the whole-file loads hand over: plug-ins whose chunk is
    // text read it as a C string (amsynth does) and would run past an unterminated one.
    const std::uint8_t* bytes = reader.take(static_cast<std::uint64_t>(size));
    // The bytes were taken before this allocation, so a size of 1 << 30 in a short file ends in
    // EOSException without reserving a gigabyte.
    std::vector<std::uint8_t> chunk(bytes, bytes + size);
    chunk.push_back(0);
    // The size leaves out the added zero byte. The buffer dies on return, so the plug-in has to
    // copy what it wants to keep.
    dispatch(effect, effSetChunk, chunkIndex, size, chunk.data());
}

// Starts right after the version field. The id is checked before the plug-in is touched, so a
// program for another plug-in changes nothing.
void readProgram(AEffect& effect, PresetReader& reader, bool chunkForm)
{
    const std::int32_t fxID = reader.readInt();
    reader.readInt(); // fxVersion
    const std::int32_t numParams = reader.readInt();
    if (!Vst2Presets::uniqueIdMatches(fxID, effect.uniqueID))
        throw IOException("Incorrect device id in program");
    reader.skip(programNameBytes);
    if (chunkForm) {
        readChunk(effect, reader, 1);
        return;
    }
    // With four values in the file and two parameters in the plug-in, two are set and the rest
    // stay unread. A negative count from the file skips both the check and the loop; cast to
    // unsigned it would look enormous.
    const std::int32_t count = std::min(numParams, effect.numParams);
    if (count > 0)
        reader.require(static_cast<std::uint64_t>(count) * 4);
    for (std::int32_t i = 0; i < count; ++i)
        effect.setParameter(&effect, i, reader.readFloat());
}

String indexed(const char* text, std::int32_t index)
{
    StringBuilder message(text);
    message.appendInt(index);
    return message.toString();
}

// Starts after the version field and keeps a fixed order: compare ids, let the plug-in accept the
// bank, load the contents, then select the final program. A wrong id or a refusal therefore stops
// the load before any program changes.
void readBank(AEffect& effect, PresetReader& reader, std::int32_t version, bool chunkForm)
{
    const std::int32_t fxID = reader.readInt();
    const std::int32_t fxVersion = reader.readInt();
    const std::int32_t numPrograms = reader.readInt();
    if (!Vst2Presets::uniqueIdMatches(fxID, effect.uniqueID))
        throw IOException("Incorrect unique id");
    // Read for version 1 banks too, so that the reserved block starts at the same offset, but used
    // further down from version 2 on.
    const std::int32_t currentProgram = reader.readInt();
    reader.skip(bankReservedBytes);
    if (Vst2Presets::beginLoadBank(effect, fxVersion, fxID, numPrograms) == -1)
        throw IOException("Vst-plugin refused to load bank");

    if (chunkForm) {
        readChunk(effect, reader, 0);
    } else {
        const bool littleEndian = reader.isLittleEndian();
        const std::int32_t count = std::min(numPrograms, effect.numPrograms);
        dispatch(effect, effBeginSetProgram);
        for (std::int32_t i = 0; i < count; ++i) {
            // The name and values that follow apply to the plug-in's current program, so the
            // switch has to come first.
            dispatch(effect, effSetProgram, 0, i);
            const std::int32_t chunkMagic = reader.readInt();
            // Little-endian files come in two kinds. A code stored reversed comes out of readInt()
            // as ccnK; one left in file order gets swapped by readInt() and matches swapped(ccnK).
            // Big-endian files must match directly.
            if (chunkMagic != ccnK && !(littleEndian && chunkMagic == swapped(ccnK)))
                throw IOException(indexed("Incorrect program format id for progam ", i));
            reader.readInt(); // byteSize
            const std::int32_t fxMagic = reader.readInt();
            reader.readInt(); // version
            if (fxMagic != fxCk && !(littleEndian && fxMagic == swapped(fxCk)))
                throw IOException(indexed("Incorrect program format id for progam ", i));
            const std::int32_t programId = reader.readInt();
            reader.readInt(); // fxVersion
            const std::int32_t numParams = reader.readInt();
            if (!Vst2Presets::uniqueIdMatches(programId, effect.uniqueID))
                throw IOException(indexed("Incorrect unique id for program ", i));
            // One byte longer than the field and zero-filled, so a name that uses all 28 bytes
            // still ends in a zero.
            char name[programNameBytes + 1] = {};
            std::memcpy(name, reader.take(programNameBytes), programNameBytes);
            dispatch(effect, effSetProgramName, 0, 0, name);
            // The product is taken in 64 bits: 0x7f000000 values need 8522825728 bytes, which
            // would not fit in 32, and the record fails here before any of its values is set.
            if (numParams > 0)
                reader.require(static_cast<std::uint64_t>(numParams) * 4);
            // Runs over the file's count, not the plug-in's: surplus values must be consumed, or
            // the next record would be read from the middle of this one.
            for (std::int32_t j = 0; j < numParams; ++j) {
                const float value = reader.readFloat();
                if (j < effect.numParams)
                    effect.setParameter(&effect, j, value);
            }
        }
    }
    // A version 1 bank leaves the plug-in on the last program loaded: with three records that is
    // program 2.
    if (version >= 2)
        dispatch(effect, effSetProgram, 0, currentProgram);
    dispatch(effect, effEndSetProgram);
}

bool endsWith(const String& path, const char* ending)
{
    const String suffix(ending);
    // The length test comes first so that the subtraction cannot go negative for a path shorter
    // than the ending.
    return path.length() >= suffix.length() && path.substring(path.length() - suffix.length()) == suffix;
}

void loadChunkFile(AEffect& effect, const String& path, bool blankGScale)
{
    std::vector<std::uint8_t> bytes = Vst2Presets::readWholeFile(path);
    if (blankGScale)
        Vst2Presets::blankGScaleLine(bytes);
    // Taken before the zero byte is added, so the plug-in is told the file's own length. An empty
    // file is still handed over, with size 0.
    const auto size = static_cast<VstIntPtr>(bytes.size());
    bytes.push_back(0); // plug-ins that read the chunk as text find it terminated
    dispatch(effect, effSetChunk, 1, size, bytes.data());
}

// Appends fields in big-endian order, which PresetReader assumes until the version field tells it
// otherwise.
class BankWriter
{
public:
    void writeInt(std::int32_t value)
    {
        const auto v = static_cast<std::uint32_t>(value);
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void writeFloat(float value) { writeInt(std::bit_cast<std::int32_t>(value)); }
    void writeBytes(const void* data, std::size_t count)
    {
        const auto* b = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), b, b + count);
    }
    void writeZeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }

    std::vector<std::uint8_t> bytes;
};

} // namespace

bool Vst2Presets::uniqueIdMatches(std::int32_t fileId, std::int32_t pluginId) noexcept
{
    return fileId == pluginId || (fileId == prsU && pluginId == uhPW) || (fileId == uhPW && pluginId == prsU);
}

VstIntPtr Vst2Presets::beginLoadBank(AEffect& effect, std::int32_t fxVersion, std::int32_t fxID,
                                     std::int32_t numPrograms)
{
    // Value-initialised, so fields not set below reach the plug-in as zero.
    VstPatchChunkInfo info{};
    info.version = 1;
    info.pluginUniqueID = fxID;
    info.pluginVersion = fxVersion;
    info.numElements = numPrograms;
    return dispatch(effect, effBeginLoadBank, 0, 0, &info);
}

void Vst2Presets::blankGScaleLine(std::vector<std::uint8_t>& bytes) noexcept
{
    constexpr std::string_view key = "\nGScale=";
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::size_t found = text.find(key);
    if (found == std::string_view::npos)
        return;
    // Starts one past the match to keep the line feed before the key. In "a=1\nGScale=3\nb=2\n"
    // the match is at 3, so bytes 4 to 11 turn to spaces and the line feed at 12 ends the loop.
    for (std::size_t i = found + 1; i < bytes.size() && bytes[i] != '\n'; ++i)
        bytes[i] = ' ';
}

std::vector<std::uint8_t> Vst2Presets::readWholeFile(const String& path)
{
    base::core::SmartPtr<base::core::FileInputStream> stream = base::core::FileInputStream::create(path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    for (;;) {
        const std::uint64_t got = stream->read(block, sizeof block);
        if (got == 0)
            break;
        bytes.insert(bytes.end(), block, block + got);
    }
    stream->close();
    return bytes;
}

void Vst2Presets::loadBankOrPreset(AEffect& effect, const String& path)
{
    readBankOrPreset(effect, readWholeFile(path), path);
}

void Vst2Presets::readBankOrPreset(AEffect& effect, const std::vector<std::uint8_t>& bytes,
                                   const String& path)
{
    PresetReader reader(bytes);
    // The first fields are read big-endian whatever the file's order: the codes keep their letter
    // order, and the version, which reveals the order, comes fourth.
    const std::int32_t chunkMagic = reader.readBigEndian();
    if (chunkMagic != ccnK)
        throw IOException(indexed("Invalid format id: ", chunkMagic));
    reader.readBigEndian(); // byteSize
    const std::int32_t fxMagic = reader.readBigEndian();
    std::int32_t version = reader.readBigEndian();
    // Versions are small, so a set top byte means reversed storage. Version 2 stored as 02 00 00
    // 00 reads as 0x02000000 and is swapped back to 2; from here on readInt() and readFloat() swap
    // as well.
    if ((static_cast<std::uint32_t>(version) >> 24) != 0) {
        version = swapped(version);
        reader.setLittleEndian(true);
    }
    // The plug-in's flag decides which form is accepted. A well-formed parameter file for a chunk
    // plug-in, or the reverse, ends in the error below.
    const bool chunkPlugin = (effect.flags & effFlagsProgramChunks) != 0;
    if (fxMagic == (chunkPlugin ? fpCh : fxCk))
        readProgram(effect, reader, chunkPlugin);
    else if (fxMagic == (chunkPlugin ? fbCh : fxBk))
        readBank(effect, reader, version, chunkPlugin);
    else {
        StringBuilder message("Error loading vst2 bank/preset: ");
        message << path;
        throw IOException(message.toString());
    }
}

bool Vst2Presets::isProgramOrBankPath(const String& path)
{
    return endsWith(path, ".fxp") || endsWith(path, ".fxb");
}

void Vst2Presets::loadPresetFile(AEffect& effect, const String& path)
{
    if (isProgramOrBankPath(path))
        loadBankOrPreset(effect, path);
    else
        loadChunkFile(effect, path, endsWith(path, ".h2p"));
}

std::vector<std::uint8_t> Vst2Presets::bankBytes(AEffect& effect)
{
    const bool chunkPlugin = (effect.flags & effFlagsProgramChunks) != 0;
    // The plug-in stores the address of its own data here and returns the size; the bytes are
    // copied into the bank further down.
    void* chunk = nullptr;
    std::int32_t chunkSize = 0;
    if (chunkPlugin)
        chunkSize = static_cast<std::int32_t>(dispatch(effect, effGetChunk, 0, 0, &chunk));
    const std::int32_t numPrograms = effect.numPrograms;
    const std::int32_t numParams = effect.numParams;
    const std::int32_t programBytes = 52 + 4 * numParams;
    // Asked before the loop below switches programs, both for the header and to return there
    // afterwards.
    const auto currentProgram = static_cast<std::int32_t>(dispatch(effect, effGetProgram));

    BankWriter out;
    out.writeInt(ccnK);
    out.writeInt(chunkPlugin ? 152 + chunkSize : 152 + numPrograms * programBytes);
    out.writeInt(chunkPlugin ? fbCh : fxBk);
    out.writeInt(2);
    out.writeInt(effect.uniqueID);
    out.writeInt(effect.version);
    out.writeInt(numPrograms);
    out.writeInt(currentProgram);
    out.writeZeros(bankReservedBytes);

    if (chunkPlugin) {
        out.writeInt(chunkSize);
        if (chunkSize > 0 && chunk)
            out.writeBytes(chunk, static_cast<std::size_t>(chunkSize));
        // Without the move this would copy the vector, since a member of a local object is not
        // moved implicitly.
        return std::move(out.bytes);
    }
    // getParameter answers for the current program, so several programs must be selected in turn;
    // with a single one there is nothing to switch.
    const bool switchPrograms = numPrograms > 1;
    if (switchPrograms)
        dispatch(effect, effBeginSetProgram);
    for (std::int32_t i = 0; i < numPrograms; ++i) {
        if (switchPrograms)
            dispatch(effect, effSetProgram, 0, i);
        out.writeInt(ccnK);
        out.writeInt(programBytes);
        out.writeInt(fxCk);
        out.writeInt(1);
        out.writeInt(effect.uniqueID);
        out.writeInt(effect.version);
        out.writeInt(numParams);
        // Zero-filled, so a plug-in that writes nothing yields an empty name. The first 28 bytes
        // go out, possibly without a terminator, which readBank supplies on loading.
        char name[nameBufferBytes] = {};
        dispatch(effect, effGetProgramNameIndexed, i, 0, name);
        name[nameBufferBytes - 1] = 0;
        out.writeBytes(name, programNameBytes);
        for (std::int32_t j = 0; j < numParams; ++j)
            out.writeFloat(effect.getParameter(&effect, j));
    }
    if (switchPrograms) {
        dispatch(effect, effSetProgram, 0, currentProgram);
        dispatch(effect, effEndSetProgram);
    }
    return std::move(out.bytes);
}

void Vst2Presets::savePresetFile(AEffect& effect, const String& path)
{
    // Built outside the try block and before the file is opened, so the plug-in has been fully
    // queried by the time anything touches the disk.
    const std::vector<std::uint8_t> bytes = bankBytes(effect);
    try {
        base::core::CreatedFile file;
        file.open(path);
        file.writeAt(0, bytes.data(), bytes.size());
        file.commit();
    } catch (const IOException& e) {
        StringBuilder message("Error saving vst2 preset \"");
        message << path << "\": " << e.getMessage();
        throw IOException(message.toString());
    }
}

} // namespace pluginhost
