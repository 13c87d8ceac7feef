/*
 * Runs the preset reader and writer against real test plug-in libraries and looks at the outcome
 * through each effect's Probe, which exposes programs, values, the last chunk and dispatcher call
 * counts. A typical test puts bytes into a TempDir, takes a freshEffect, loads the file and
 * compares the Probe with what the bytes said. FileBuilder composes those bytes by hand, so the
 * loader is also checked against input the saver did not produce. Effects are not reused between
 * cases, because leftover values and counts would blur the results.
 */
#include "pluginhost/lib/Vst2Presets.h"

#include "TestPlugin.h"
#include "base/core/Exception.h"
#include "pluginhost/lib/Vst2Plugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pluginhost {
namespace {

using namespace vst2;
using tenvol::testplugins::Probe;
using tenvol::testplugins::probeOf;
using Bytes = std::vector<std::uint8_t>;

const std::string dir = TENVOL_TESTPLUGIN_DIR;

// Answers 0 to whatever the plug-in asks of its host, so the tests need no real host behind the
// callback.
VstIntPtr quietHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float)
{
    return 0;
}

// A fresh effect of a test plug-in, called directly.
AEffect& freshEffect(const char* library)
{
    // Holding pointers keeps the Vst2Plugin objects in place while the vector grows; effects
    // handed out earlier depend on their libraries staying loaded.
    static std::vector<std::unique_ptr<Vst2Plugin>> plugins; // libraries stay loaded
    plugins.push_back(std::make_unique<Vst2Plugin>((dir + "/" + library).c_str(), nullptr));
    plugins.back()->load();
    AEffect* effect = plugins.back()->getEntryPoint()(quietHost);
    // Effects are opened here, so tests can use the returned record at once.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    return *effect;
}

// Owns a directory of its own and removes it with its contents on leaving the scope, including
// when an ASSERT returns early.
class TempDir
{
public:
    TempDir()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/tenvol-presets-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string& path, const Bytes& bytes)
{
    // Opening truncates, so a test can write case after case to the same name. The temporary
    // stream closes with the statement, before the loader reads the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators deliver raw bytes; formatted reading would drop those that look like
    // white space.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Program and bank bytes in either byte order: the four-character codes of the header stay in
// file order; `swapRecordCodes` also stores the program records' codes in reverse.
class FileBuilder
{
public:
    explicit FileBuilder(bool littleEndian = false, bool swapRecordCodes = false)
        : little_(littleEndian), swapRecordCodes_(swapRecordCodes)
    {
    }

    // The array type admits a literal of exactly four characters at compile time; its terminator
    // is not written.
    FileBuilder& code(const char (&c)[5])
    {
        bytes.insert(bytes.end(), c, c + 4);
        return *this;
    }
    // With both flags set, "CcnK" lands in the file as "KncC"; otherwise the letters keep their
    // order. These are the two spellings readBank accepts in little-endian banks.
    FileBuilder& recordCode(const char (&c)[5])
    {
        if (little_ && swapRecordCodes_)
            return integer(fourCharacterCode(c));
        return code(c);
    }
    FileBuilder& integer(std::int32_t value)
    {
        auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            // The shifts run 0, 8, 16, 24 for little-endian and 24, 16, 8, 0 for big-endian
            // output.
            const int shift = little_ ? 8 * i : 24 - 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        }
        return *this;
    }
    FileBuilder& real(float value)
    {
        // Copies the bit pattern, so the value travels through the file without rounding.
        std::int32_t bits;
        std::memcpy(&bits, &value, 4);
        return integer(bits);
    }
    FileBuilder& name(const char* text)
    {
        // The field is zero-padded, and snprintf cuts longer text to 27 characters plus the
        // terminator.
        char field[28] = {};
        std::snprintf(field, sizeof field, "%s", text);
        bytes.insert(bytes.end(), field, field + 28);
        return *this;
    }
    FileBuilder& zeros(int count)
    {
        bytes.insert(bytes.end(), static_cast<std::size_t>(count), 0);
        return *this;
    }

    // A program file's header up to numParams, in the parameter or chunk form.
    FileBuilder& programHeader(const char (&form)[5], std::int32_t id, std::int32_t numParams)
    {
        return code("CcnK").integer(0).code(form).integer(1).integer(id).integer(1).integer(numParams).name(
            "file");
    }
    // Writes 156 bytes: eight four-byte fields and 124 reserved ones. The size field is left 0,
    // which the loader accepts because it reads that field and drops it.
    FileBuilder& bankHeader(const char (&form)[5], std::int32_t version, std::int32_t id,
                            std::int32_t numPrograms, std::int32_t currentProgram)
    {
        code("CcnK").integer(0).code(form).integer(version).integer(id).integer(1);
        return integer(numPrograms).integer(currentProgram).zeros(124);
    }
    // Writes 56 bytes plus four per value. The count field comes from the vector, so tests wanting
    // a wrong count have to patch the bytes afterwards.
    FileBuilder& programRecord(std::int32_t id, const char* programName, const std::vector<float>& values)
    {
        recordCode("CcnK").integer(0).recordCode("FxCk").integer(1).integer(id).integer(1);
        integer(static_cast<std::int32_t>(values.size())).name(programName);
        for (float v : values)
            real(v);
        return *this;
    }

    Bytes bytes;

private:
    bool little_;
    bool swapRecordCodes_;
};

const std::int32_t gainId = fourCharacterCode("TvGn");
const std::int32_t chunkId = fourCharacterCode("TvCh");

TEST(Vst2Presets, SavedBankLoadsBackWithEveryProgramWhateverThePathsEnding)
{
    TempDir temp;
    AEffect& source = freshEffect("tvt-gain.so");
    Probe& from = probeOf(&source);
    for (int program = 0; program < 3; ++program) {
        // The names differ between programs ("Name 0", "Name 7", "Name 14"), as do the values
        // below, so a mix-up of programs would show.
        std::snprintf(from.programNames[program], 32, "Name %d", program * 7);
        from.values[program][0] = 0.1f * static_cast<float>(program + 1);
        from.values[program][1] = 0.9f - 0.2f * static_cast<float>(program);
    }
    // Neither the first nor the last program: a save that failed to switch back would end on
    // program 2.
    from.program = 1;
    Vst2Presets::savePresetFile(source, temp.file("bank.fxb").c_str());
    EXPECT_EQ(from.program, 1); // the save switched through the programs and back
    const Bytes saved = readFile(temp.file("bank.fxb"));
    // A header of 156 bytes and three records of 56 bytes plus two floats make 348.
    EXPECT_EQ(saved.size(), 156u + 3u * (56u + 8u));
    EXPECT_EQ(saved, Vst2Presets::bankBytes(source));

    // The same bank is loaded under both endings, which shows that the code inside the file, not
    // its name, tells a bank from a program.
    for (const char* name : {"bank.fxb", "bank.fxp"}) {
        writeFile(temp.file(name), saved);
        AEffect& target = freshEffect("tvt-gain.so");
        Vst2Presets::loadPresetFile(target, temp.file(name).c_str());
        const Probe& to = probeOf(&target);
        for (int program = 0; program < 3; ++program) {
            EXPECT_STREQ(to.programNames[program], from.programNames[program]) << name;
            // Exact comparison is right here, since the float's bits are stored unchanged.
            EXPECT_EQ(to.values[program][0], from.values[program][0]) << name;
            EXPECT_EQ(to.values[program][1], from.values[program][1]) << name;
        }
        EXPECT_EQ(to.program, 1) << name;
        EXPECT_EQ(Vst2Presets::bankBytes(target), saved) << name;
    }
}

TEST(Vst2Presets, LittleEndianBankLoadsLikeItsBigEndianTwin)
{
    TempDir temp;
    // Covers both ways the record codes can be stored; the header codes stay in file order in
    // either run.
    for (const bool swapRecordCodes : {false, true}) {
        FileBuilder little(true, swapRecordCodes);
        // Version 2 is written as 02 00 00 00, and that non-zero first byte is what makes the
        // loader switch byte order.
        little.bankHeader("FxBk", 2, gainId, 2, 1)
            .programRecord(gainId, "Low", {0.25f, 0.75f})
            .programRecord(gainId, "High", {1.0f, 0.0f});
        writeFile(temp.file("little.fxb"), little.bytes);
        AEffect& effect = freshEffect("tvt-gain.so");
        Vst2Presets::loadPresetFile(effect, temp.file("little.fxb").c_str());
        const Probe& probe = probeOf(&effect);
        EXPECT_STREQ(probe.programNames[0], "Low");
        EXPECT_STREQ(probe.programNames[1], "High");
        EXPECT_EQ(probe.values[0][1], 0.75f);
        EXPECT_EQ(probe.values[1][0], 1.0f);
        EXPECT_EQ(probe.program, 1);
    }
}

// The value count in the file and the plug-in's parameter count need not agree. The 0.5 expected
// in the first case is what a fresh effect already holds for its second parameter.
TEST(Vst2Presets, ProgramFileSetsOnlyTheValuesBothSidesHave)
{
    TempDir temp;
    struct Case
    {
        std::vector<float> values;
        float first, second;
    };
    const Case cases[] = {
        {{0.125f}, 0.125f, 0.5f},                       // fewer than the plug-in: the rest stay
        {{0.125f, 0.25f, 0.375f, 0.5f}, 0.125f, 0.25f}, // more: the extra ones are ignored
    };
    for (const Case& c : cases) {
        FileBuilder file;
        file.programHeader("FxCk", gainId, static_cast<std::int32_t>(c.values.size()));
        for (float v : c.values)
            file.real(v);
        writeFile(temp.file("p.fxp"), file.bytes);
        AEffect& effect = freshEffect("tvt-gain.so");
        Vst2Presets::loadPresetFile(effect, temp.file("p.fxp").c_str());
        EXPECT_EQ(effect.getParameter(&effect, 0), c.first);
        EXPECT_EQ(effect.getParameter(&effect, 1), c.second);
    }
}

TEST(Vst2Presets, BankProgramsAndVersionDecideWhatIsLoadedAndWhereItEnds)
{
    TempDir temp;
    struct Case
    {
        const char* name;
        // The banks name program 0 as current, so a final program other than 0 shows that the
        // field was not applied. With five records and three programs, version 1 ends on program
        // 2; with two records it ends on program 1.
        std::int32_t version;
        int programs;
        std::int32_t endProgram;
    };
    // The plug-in has three programs; a version 1 bank stays on the last program it loaded.
    const Case cases[] = {
        {"version 2", 2, 5, 0}, {"version 1", 1, 5, 2}, {"two programs, version 1", 1, 2, 1}};
    for (const Case& c : cases) {
        FileBuilder file;
        file.bankHeader("FxBk", c.version, gainId, c.programs, 0);
        for (int i = 0; i < c.programs; ++i)
            file.programRecord(gainId, ("Prog " + std::to_string(i)).c_str(), {0.1f * static_cast<float>(i)});
        writeFile(temp.file("b.fxb"), file.bytes);
        AEffect& effect = freshEffect("tvt-gain.so");
        Vst2Presets::loadPresetFile(effect, temp.file("b.fxb").c_str());
        const Probe& probe = probeOf(&effect);
        EXPECT_EQ(probe.program, c.endProgram) << c.name;
        // Programs without a record in the file must keep the names they had, as "Program 2" does
        // in the two-program case.
        for (int i = 0; i < 3; ++i)
            EXPECT_STREQ(probe.programNames[i], i < c.programs ? ("Prog " + std::to_string(i)).c_str()
                                                               : ("Program " + std::to_string(i)).c_str())
                << c.name;
        // The bank is announced once and the program changes are bracketed once, however many
        // records are loaded.
        EXPECT_EQ(probe.count(effBeginLoadBank), 1) << c.name;
        EXPECT_EQ(probe.count(effBeginSetProgram), 1) << c.name;
        EXPECT_EQ(probe.count(effEndSetProgram), 1) << c.name;
    }
}

TEST(Vst2Presets, PairedUniqueIdsAreAcceptedForEachOther)
{
    TempDir temp;
    const std::int32_t prsU = fourCharacterCode("prsU");
    const std::int32_t uhPW = fourCharacterCode("uhPW");
    // Runs both directions, since the match has to hold whichever of the two ids is in the file.
    for (const auto& [fileId, pluginId] : {std::pair{uhPW, prsU}, std::pair{prsU, uhPW}}) {
        FileBuilder file;
        file.programHeader("FxCk", fileId, 1).real(0.375f);
        writeFile(temp.file("p.fxp"), file.bytes);
        AEffect& effect = freshEffect("tvt-gain.so");
        // Overwrites the id in the effect's own record, which is where the loader reads it, so one
        // test library can stand in for both plug-ins.
        effect.uniqueID = pluginId;
        Vst2Presets::loadPresetFile(effect, temp.file("p.fxp").c_str());
        EXPECT_EQ(effect.getParameter(&effect, 0), 0.375f);
    }
    EXPECT_FALSE(Vst2Presets::uniqueIdMatches(prsU, gainId));
}

TEST(Vst2Presets, OtherEndingsAreHandedOverWholeAsAProgramChunk)
{
    TempDir temp;
    struct Case
    {
        const char* name;
        std::string text;
        std::string handed;
    };
    // The ending test is case-sensitive, so "x.FXP" goes over as a raw chunk although its text
    // begins with a bank code. In the .h2p cases the eight characters of "GScale=3" become eight
    // spaces and the length stays the same.
    const Case cases[] = {
        {"x.FXP", "CcnK whatever", "CcnK whatever"},
        {"x.h2p", "a=1\nGScale=3\nb=2\n", "a=1\n        \nb=2\n"},
        {"x.h2p", "a=1\nGScale=3", "a=1\n        "},
        {"x.h2p", "GScale=1\nb=2\n", "GScale=1\nb=2\n"}, // only after a line feed
        {"x.h2p", "a=1\n GScale=1\n", "a=1\n GScale=1\n"},
        {"x.txt", "a=1\nGScale=3\n", "a=1\nGScale=3\n"}, // blanked in .h2p files only
    };
    for (const Case& c : cases) {
        writeFile(temp.file(c.name), Bytes(c.text.begin(), c.text.end()));
        AEffect& effect = freshEffect("tvt-gain.so");
        Vst2Presets::loadPresetFile(effect, temp.file(c.name).c_str());
        const Probe& probe = probeOf(&effect);
        // Index 1 marks a program chunk; the bank chunks in the next test arrive with index 0.
        EXPECT_EQ(probe.chunkIndex, 1) << c.name;
        // Comparing by chunkSize also proves that the zero byte appended for text-reading plug-ins
        // is not counted in the size.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(probe.chunk),
                              static_cast<std::size_t>(probe.chunkSize)),
                  c.handed)
            << c.name << " " << c.text;
    }
}

TEST(Vst2Presets, ChunkPluginSavesAndLoadsItsBankChunk)
{
    TempDir temp;
    AEffect& source = freshEffect("tvt-chunk.so");
    Probe& from = probeOf(&source);
    const std::string state = "opaque state \x01\x02";
    // Puts the state straight into the plug-in's buffer; the save then fetches it with
    // effGetChunk.
    std::memcpy(from.chunk, state.data(), state.size());
    from.chunkSize = static_cast<std::int32_t>(state.size());
    Vst2Presets::savePresetFile(source, temp.file("c.fxb").c_str());
    const Bytes saved = readFile(temp.file("c.fxb"));
    // The 156-byte bank header, a four-byte chunk size and the 15 bytes of state, 175 in total. An
    // ASSERT, as the rest of the test means little with a wrong file.
    ASSERT_EQ(saved.size(), 160u + state.size());

    AEffect& target = freshEffect("tvt-chunk.so");
    Vst2Presets::loadPresetFile(target, temp.file("c.fxb").c_str());
    const Probe& to = probeOf(&target);
    EXPECT_EQ(to.chunkIndex, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(to.chunk), static_cast<std::size_t>(to.chunkSize)),
              state);
    EXPECT_EQ(Vst2Presets::bankBytes(target), saved);

    // Program chunks: a zero size hands nothing over.
    FileBuilder empty;
    // The integer after the header is the chunk size. With 0 there the load succeeds but sends no
    // effSetChunk, which the count below confirms.
    empty.programHeader("FPCh", chunkId, 0).integer(0);
    writeFile(temp.file("e.fxp"), empty.bytes);
    AEffect& untouched = freshEffect("tvt-chunk.so");
    Vst2Presets::loadPresetFile(untouched, temp.file("e.fxp").c_str());
    EXPECT_EQ(probeOf(&untouched).count(effSetChunk), 0);
}

TEST(Vst2Presets, BadFilesFailWithTheirMessage)
{
    TempDir temp;
    struct Case
    {
        const char* name;
        const char* plugin;
        Bytes bytes;
        std::string message;
    };
    // One path serves the whole table, because two of the expected messages contain it.
    const std::string path = temp.file("bad.fxb");
    // Messages are compared in full, so the texts in the loader, spelling included, are fixed by
    // this table. In the bad magic case the first record is valid and the second is not, hence
    // index 1 in its message.
    std::vector<Case> cases = {
        {"not CcnK", "tvt-gain.so", FileBuilder().code("Ccnk").integer(0).bytes,
         "Invalid format id: 1130589803"},
        {"negative format id", "tvt-gain.so", FileBuilder().integer(-2).bytes, "Invalid format id: -2"},
        {"chunk file for a parameter plug-in", "tvt-gain.so",
         FileBuilder().programHeader("FPCh", gainId, 0).bytes, "Error loading vst2 bank/preset: " + path},
        {"parameter file for a chunk plug-in", "tvt-chunk.so",
         FileBuilder().programHeader("FxCk", chunkId, 0).bytes, "Error loading vst2 bank/preset: " + path},
        {"program of another plug-in", "tvt-gain.so", FileBuilder().programHeader("FxCk", chunkId, 0).bytes,
         "Incorrect device id in program"},
        {"bank of another plug-in", "tvt-gain.so", FileBuilder().bankHeader("FxBk", 2, chunkId, 1, 0).bytes,
         "Incorrect unique id"},
        {"negative bank chunk", "tvt-chunk.so",
         FileBuilder().bankHeader("FBCh", 2, chunkId, 1, 0).integer(-1).bytes, "Data size is negative"},
        {"negative program chunk", "tvt-chunk.so",
         FileBuilder().programHeader("FPCh", chunkId, 0).integer(-4).bytes, "Data size is negative"},
        {"bad program magic", "tvt-gain.so",
         FileBuilder()
             .bankHeader("FxBk", 2, gainId, 2, 0)
             .programRecord(gainId, "a", {})
             .code("CcnX")
             .integer(0)
             .bytes,
         "Incorrect program format id for progam 1"},
        {"program of another plug-in in a bank", "tvt-gain.so",
         FileBuilder().bankHeader("FxBk", 2, gainId, 1, 0).programRecord(chunkId, "a", {}).bytes,
         "Incorrect unique id for program 0"},
        {"short header", "tvt-gain.so", FileBuilder().code("CcnK").integer(0).bytes, "End of stream"},
        {"chunk longer than the file", "tvt-chunk.so",
         FileBuilder().bankHeader("FBCh", 2, chunkId, 1, 0).integer(1 << 30).integer(0).bytes,
         "End of stream"},
        {"more values than the file holds", "tvt-gain.so",
         FileBuilder().bankHeader("FxBk", 2, gainId, 1, 0).programRecord(gainId, "a", {}).bytes, ""},
        {"program count beyond the file", "tvt-gain.so",
         FileBuilder().bankHeader("FxBk", 2, gainId, 3, 0).bytes, "End of stream"},
    };
    // A record that announces two billion values and holds none.
    Bytes& huge = cases[12].bytes;
    // The record ends with four bytes of numParams and 28 of name, so the count begins 32 bytes
    // from the end. Setting its first byte makes it 0x7f000000, and the loader must fail on the
    // missing bytes before it sets a value.
    huge[huge.size() - 32] = 0x7f; // the most significant byte of numParams
    cases[12].message = "End of stream";
    for (const Case& c : cases) {
        writeFile(path, c.bytes);
        AEffect& effect = freshEffect(c.plugin);
        try {
            Vst2Presets::loadPresetFile(effect, path.c_str());
            ADD_FAILURE() << c.name << " loaded";
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), c.message) << c.name;
        }
    }

    AEffect& refusing = freshEffect("tvt-gain.so");
    probeOf(&refusing).settings.refusesBanks = true;
    // A matching id and no programs make a bank that would otherwise load, so the refusal is the
    // one thing left to fail.
    writeFile(path, FileBuilder().bankHeader("FxBk", 2, gainId, 0, 0).bytes);
    try {
        Vst2Presets::loadPresetFile(refusing, path.c_str());
        ADD_FAILURE();
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Vst-plugin refused to load bank");
    }
}

TEST(Vst2Presets, FailedSaveNamesThePathAndLeavesNoFile)
{
    TempDir temp;
    AEffect& effect = freshEffect("tvt-gain.so");
    // The folder does not exist, so the file cannot be created and the save has to report it.
    const std::string path = temp.file("missing-folder/bank.fxb");
    try {
        Vst2Presets::savePresetFile(effect, path.c_str());
        ADD_FAILURE();
    } catch (const base::core::IOException& e) {
        const std::string message = e.getMessage().toUtf8();
        // Searching backwards from position 0 is a prefix test. The rest of the message is the
        // underlying cause, which this test leaves open.
        EXPECT_EQ(message.rfind("Error saving vst2 preset \"" + path + "\": ", 0), 0u) << message;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

} // namespace
} // namespace pluginhost
