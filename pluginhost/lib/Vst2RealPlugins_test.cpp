// Real VST 2 plug-ins from Debian's packages, hosted in process: lsp-plugins-vst (a loader library
// per plug-in, exporting "VSTPluginMain"), amsynth (both entry names) and dpf-plugins-vst ("main"
// only). Their paths come from the package lists when the build is configured; a missing package
// skips its tests.
#include "base/core/DynamicLibrary.h"
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2Plugin.h"
#include "pluginhost/lib/Vst2PluginInstance.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace pluginhost {
namespace {

using base::core::SmartPtr;
using pluginhost::testing::RecordingHandler;
using namespace vst2;

constexpr std::int32_t sampleRate = 48000;
constexpr std::int32_t blockSize = 256;

struct RealPlugin
{
    const char* path;
    const char* name;
    const char* vendor;
    const char* category;
    bool instrument;
};

const RealPlugin realPlugins[] = {
    {TENVOL_LSP_COMP_DELAY, "Delay Compensator Mono", "LSP VST", "Delay / Reverb", false},
    {TENVOL_LSP_LIMITER, "Limiter Stereo", "LSP VST", "Mastering", false},
    {TENVOL_AMSYNTH, "amsynth", "Nick Dowell", "Synth", true},
    {TENVOL_DPF_KARS, "Kars", "falkTX", "Synth", true},
    {TENVOL_DPF_MVERB, "MVerb", "Martin Eastwood, falkTX", "Effect", false},
};

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class Vst2RealPlugin : public ::testing::TestWithParam<RealPlugin>
{
protected:
    Vst2RealPlugin()
        : host(SmartPtr<PluginHost>::fromNew(new PluginHost(sampleRate, blockSize))),
          handler(SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host)))
    {
    }

    void SetUp() override
    {
        if (std::string(GetParam().path).empty() || !std::filesystem::exists(GetParam().path))
            GTEST_SKIP() << "plug-in package not installed";
        // lsp's loaders unload their shared library when the process ends, before the leak check:
        // held open here, its leaks keep its name, which the suppressions list.
        static base::core::DynamicLibrary lspShared;
        if (*TENVOL_LSP_SHARED)
            lspShared.load(TENVOL_LSP_SHARED);
    }

    SmartPtr<PluginInstance> create(std::int32_t id)
    {
        SmartPtr<PluginInstance> instance = host->createVst2Instance(id, GetParam().path, 0);
        handler->createAudioContext(*instance);
        instance->setHandler(handler.get());
        instance->resume();
        instance->startProcessing();
        return instance;
    }

    // Peak of the outputs over `blocks` blocks; NaN when any sample is not finite.
    static float run(PluginInstance& instance, int blocks, bool impulse)
    {
        PluginAudioContext& context = *instance.audioContext();
        float peak = 0.0f;
        for (int block = 0; block < blocks; ++block) {
            for (std::int32_t c = 0; c < context.inputCount(); ++c)
                for (std::int32_t i = 0; i < blockSize; ++i)
                    context.inputs()[c * context.channelStride() + i] =
                        impulse && block == 0 && i == 0 ? 1.0f : 0.0f;
            instance.process(blockSize, block == 0, true);
            std::memset(context.eventInCount(), 0, 4);
            for (std::int32_t c = 0; c < context.outputCount(); ++c)
                for (std::int32_t i = 0; i < blockSize; ++i) {
                    const float v = context.outputs()[c * context.channelStride() + i];
                    if (!std::isfinite(v))
                        return NAN;
                    peak = std::max(peak, std::fabs(v));
                }
        }
        return peak;
    }

    SmartPtr<PluginHost> host;
    SmartPtr<RecordingHandler> handler;
};

TEST_P(Vst2RealPlugin, DescribesItselfAndSounds)
{
    SmartPtr<PluginInstance> instance = create(1);
    EXPECT_EQ(instance->getName().toUtf8(), GetParam().name);
    EXPECT_EQ(instance->getVendor().toUtf8(), GetParam().vendor);
    EXPECT_EQ(instance->getCategory().toUtf8(), GetParam().category);
    char id[16];
    std::snprintf(id, sizeof id, "%x",
                  static_cast<unsigned>(static_cast<Vst2PluginInstance&>(*instance).effect()->uniqueID));
    EXPECT_EQ(instance->getIdentifier().toUtf8(), id);

    if (GetParam().instrument) {
        PluginAudioContext& context = *instance->audioContext();
        std::uint8_t* record = context.eventInRecords();
        std::memset(record, 0, 73);
        record[9] = 0x90;
        record[10] = 60;
        record[11] = 110;
        const std::int32_t one = 1;
        std::memcpy(context.eventInCount(), &one, 4);
        const float peak = run(*instance, 40, false);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 1e-4f);
    } else {
        const float peak = run(*instance, 40, true);
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_GT(peak, 0.0f);
    }
    instance->close();
}

TEST_P(Vst2RealPlugin, ParameterSetReadAndDisplayedRoundTrips)
{
    SmartPtr<PluginInstance> instance = create(1);
    ASSERT_GT(instance->getParameterCount(), 0);
    const std::int32_t index = instance->getParameterCount() - 1;
    const float before = instance->getParameter(index);
    const float wanted = before < 0.5f ? 0.75f : 0.25f;
    instance->setParameter(index, wanted);
    const float read = instance->getParameter(index);
    EXPECT_NEAR(read, wanted, 0.05f);
    const std::string shown = instance->parameterDisplayString(index).toUtf8();
    instance->setParameter(index, before);
    instance->setParameter(index, read);
    EXPECT_EQ(instance->parameterDisplayString(index).toUtf8(), shown);
    EXPECT_FALSE(instance->parameterNameString(index).isEmpty());
    instance->close();
}

TEST_P(Vst2RealPlugin, SavedBankLoadsIntoAFreshInstanceAndSavesTheSame)
{
    // Each plug-in's suite runs in a process of its own, side by side with the others.
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    const std::string tag = std::to_string(getpid());
    const std::string first = (dir / ("tenvol-real-first-" + tag + ".fxb")).string();
    const std::string second = (dir / ("tenvol-real-second-" + tag + ".fxb")).string();
    // A bank load ends with effSetProgram of the bank's current program, and amsynth's bank chunk
    // holds only its current preset, which that call replaces with the factory program: an edit
    // survives the round trip only in plug-ins without programs.
    SmartPtr<PluginInstance> source = create(1);
    if (source->getProgramCount() > 1)
        source->setCurrentProgram(0);
    else if (source->getParameterCount() > 0)
        source->setParameter(0, 0.3f);
    source->savePresetFile(first.c_str());
    SmartPtr<PluginInstance> target = create(2);
    target->loadPresetFile(first.c_str());
    target->savePresetFile(second.c_str());
    EXPECT_EQ(readFile(first), readFile(second));
    source->close();
    target->close();
    std::filesystem::remove(first);
    std::filesystem::remove(second);
}

INSTANTIATE_TEST_SUITE_P(Debian, Vst2RealPlugin, ::testing::ValuesIn(realPlugins), [](const auto& info) {
    std::string name = std::filesystem::path(info.param.path).stem().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name.empty() ? std::string("missing") + std::to_string(info.index) : name;
});

TEST(Vst2RealLibrary, EntryPointsAreFoundByName)
{
    const std::string shared = TENVOL_LSP_SHARED;
    if (!shared.empty()) {
        Vst2Plugin plugin(shared.c_str(), nullptr);
        try {
            plugin.load();
            ADD_FAILURE();
        } catch (const PluginException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "Couldn't find main function for VST plug-in " + shared);
        }
    }
    // amsynth exports both names: "VSTPluginMain" is taken.
    const std::string amsynth = TENVOL_AMSYNTH;
    if (!amsynth.empty()) {
        Vst2Plugin plugin(amsynth.c_str(), nullptr);
        plugin.load();
        base::core::DynamicLibrary library;
        library.load(amsynth.c_str());
        EXPECT_EQ(reinterpret_cast<void*>(plugin.getEntryPoint()), library.getSymbol("VSTPluginMain"));
        EXPECT_NE(library.getSymbol("VSTPluginMain"), library.getSymbol("main"));
    }
}

// Copies of a real library as they reach users: cut short by a broken download, or with bytes of a
// program header flipped. Mapped, each would end the process with SIGBUS on the first touch of a
// page past the file's end; each is refused first, the message naming the file and the fault.
TEST(Vst2RealLibrary, DamagedCopiesAreRefusedBeforeTheyAreMapped)
{
    std::string original;
    for (const char* path : {TENVOL_DPF_MVERB, TENVOL_AMSYNTH, TENVOL_LSP_LIMITER})
        if (*path && std::filesystem::exists(path)) {
            original = path;
            break;
        }
    if (original.empty())
        GTEST_SKIP() << "no plug-in package installed";
    const std::vector<std::uint8_t> whole = readFile(original);
    ASSERT_GT(whole.size(), 16384u);
    std::vector<std::uint8_t> flipped = whole;
    const std::uint64_t table = *reinterpret_cast<const std::uint64_t*>(&whole[32]);
    const std::uint16_t entries = *reinterpret_cast<const std::uint16_t*>(&whole[56]);
    for (std::uint16_t i = 0; i < entries; ++i) {
        std::uint8_t* entry = &flipped[table + 56u * i];
        if (entry[0] == 1 && entry[32 + 1] != 0) { // the first loadable segment of some size
            entry[32 + 5] ^= 0x5a;                 // its size in the file
            break;
        }
    }
    ASSERT_NE(flipped, whole);
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } copies[] = {
        {"cut-4096.so", {whole.begin(), whole.begin() + 4096}},
        {"cut-half.so", {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)}},
        {"flipped.so", flipped},
    };
    char pattern[] = "/tmp/tenvol-damaged-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    for (const auto& copy : copies) {
        const std::string path = std::string(pattern) + "/" + copy.name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(copy.bytes.data()), std::streamsize(copy.bytes.size()));
        Vst2Plugin plugin(path.c_str(), nullptr);
        try {
            plugin.load();
            ADD_FAILURE() << copy.name << " loaded";
        } catch (const PluginException& e) {
            const std::string message = e.getMessage().toUtf8();
            EXPECT_EQ(
                message.rfind("ImageLoad for VST plug-in " + path + " failed: its loadable segment ", 0), 0u)
                << message;
            EXPECT_NE(
                message.find(", past the end of the file (" + std::to_string(copy.bytes.size()) + " bytes)."),
                std::string::npos)
                << message;
        }
    }
    std::filesystem::remove_all(pattern);
}

} // namespace
} // namespace pluginhost
