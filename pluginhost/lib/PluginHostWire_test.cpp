/*
 * Pins the byte format in which requests, notifications, replies and instance state travel between
 * the host and its peer. A table pairs golden hex text with functions that write an object and
 * that read the bytes and write them again; one test runs both directions over each row. Further
 * tests cover replies without a body, a state built from a fake instance, and malformed input that
 * must end in an exception. The goldens show integers and floats least significant byte first,
 * while string lengths are most significant byte first.
 */
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include "base/core/MemoryInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace pluginhost;
using namespace pluginhost::testing;
using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Spaces are dropped before pairing, so they group digits for the reader only: "0e 0001" gives the
// three bytes 0e, 00, 01. Either letter case works, and an empty text gives no bytes.
Bytes hex(const std::string& text)
{
    Bytes bytes;
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(std::uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Takes any callable that accepts an output stream, so a stored std::function and a local lambda
// both fit.
template <class Writer> Bytes bytesOf(Writer&& write)
{
    Bytes bytes;
    base::core::VectorOutputStream out(bytes);
    write(out);
    return bytes;
}

String text(const char* utf8)
{
    return String::fromUtf8(utf8);
}

// A state left at its defaults writes the 23 bytes of the EmptyState case; the DefineIoReply
// golden repeats them after its four integers.
SmartPtr<PluginInstanceState> emptyState()
{
    return SmartPtr<PluginInstanceState>::fromNew(new PluginInstanceState());
}

// One encoding: how the object is made and written, and how the bytes are read back and written
// again; both writes must give the golden bytes.
struct WireCase
{
    // Shown through SCOPED_TRACE, so a failure names its row.
    const char* name;
    std::string golden;
    std::function<void(base::core::OutputStream&)> write;
    std::function<void(base::core::InputStream&, base::core::OutputStream&)> readAndWrite;
};

// The rows outlive this function, so their lambdas capture info and the helpers by value; a
// capture by reference would dangle once the table is returned.
std::vector<WireCase> wireCases()
{
    // Neighbouring fields get different values, so that two swapped in the writer change the
    // bytes: display index 3 becomes 03000000, the minimum -1 ffffffff and the maximum 2 02000000.
    // The three bools in a row are written 01 00 01.
    ParameterInfo info;
    info.name = text("Cutoff");
    info.shortName = text("Cut");
    info.display = text("12");
    info.unit = text("Hz");
    info.category = text("F");
    info.value = 0.5f;
    info.displayIndex = 3;
    info.canBeAutomated = true;
    info.isSwitch = false;
    info.usesIntegerRange = true;
    info.minimum = -1;
    info.maximum = 2;
    // Wraps each new request in a reference-counted pointer of the base type, which frees it at
    // the end of the writing expression or of the scope that names it.
    const auto request = [](auto* made) { return SmartPtr<PluginHostRequest>::fromNew(made); };
    // The reader picks the concrete request from the leading type byte, so this one function
    // serves all the request rows. The handler is null because the requests are only written
    // again, not run.
    const auto rewriteRequest = [](base::core::InputStream& in, base::core::OutputStream& out) {
        PluginHostRequest::readRequest(in, nullptr)->write(out);
    };
    const auto rewriteNotification = [](base::core::InputStream& in, base::core::OutputStream& out) {
        PluginHostNotification::read(nullptr, in)->write(out);
    };
    // Each golden is grouped by field. In CreateInstance, 00 is the type, 01000000 the async id,
    // 02000000 the next integer and 00000001 61 the string "a" behind its length; a zero shell id
    // and an empty string follow. SavePreset sets no async id and carries ffffffff in that place.
    // A block size of 256 is 0x100, hence 00010000.
    return {
        {"SetCurrentProgram", "07 01000000 03000000",
         [=](auto& out) { request(new SetCurrentProgramRequest(nullptr, 1, 3))->write(out); },
         rewriteRequest},
        {"CreateInstance", "00 01000000 02000000 00000001 61 00000000 00000000",
         [=](auto& out) {
             auto create = request(new CreatePluginInstanceRequest(nullptr, 2, text("a"), 0, {}));
             create->setAsyncId(1);
             create->write(out);
         },
         rewriteRequest},
        {"CreateInstanceShellIdLeastSignificantFirst", "00 05000000 02000000 00000000 04030201 00000001 62",
         [=](auto& out) {
             auto create = request(new CreatePluginInstanceRequest(nullptr, 2, {}, 0x01020304, text("b")));
             create->setAsyncId(5);
             create->write(out);
         },
         rewriteRequest},
        {"OpenGui", "02 03000000 efcdab8967452301 01 00000002 5469",
         [=](auto& out) {
             request(new OpenGUIRequest(nullptr, 3, 0x0123456789abcdef, true, text("Ti")))->write(out);
         },
         rewriteRequest},
        {"SavePreset", "06 ffffffff 04000000 00000001 70",
         [=](auto& out) { request(new SavePresetRequest(nullptr, 4, text("p")))->write(out); },
         rewriteRequest},
        {"Ping", "0d", [=](auto& out) { request(new PingRequest(nullptr))->write(out); }, rewriteRequest},
        {"SetBlockSize", "0e 00010000",
         [=](auto& out) { request(new SetBlockSizeRequest(nullptr, 256))->write(out); }, rewriteRequest},
        {"WindowClosed", "04 05000000",
         [](auto& out) { PluginWindowClosedNotification(nullptr, 5).write(out); }, rewriteNotification},
        {"UpdateParameter", "00 01000000 02000000 0000003F",
         [](auto& out) { UpdateParameterNotification(nullptr, 1, nullptr, 2, 0.5f).write(out); },
         rewriteNotification},
        {"BeginEdit", "03 01000000 09000000 01",
         [](auto& out) { BeginOrEndEditParameterNotification(nullptr, 1, 9, true).write(out); },
         rewriteNotification},
        {"EmptyState", "00000000 00000000 00000000 00000000 00 00000000 00 00",
         [](auto& out) { emptyState()->write(out); },
         [](auto& in, auto& out) { PluginInstanceState::read(in)->write(out); }},
        {"ParameterInfoInWireOrder",
         "00000006 4375746f6666 00000003 437574 00000002 3132 00000002 487a 00000001 46 0000003f 03000000 01 "
         "00 01 "
         "ffffffff 02000000",
         [=](auto& out) { info.write(out); },
         [](auto& in, auto& out) { ParameterInfo::read(in)->write(out); }},
        {"DefineIoReply",
         "01000000 02000000 03000000 04000000 00000000 00000000 00000000 00000000 00 00000000 00 00",
         [](auto& out) { DefineIoReply(1, 2, 3, 4, emptyState()).write(out); },
         [](auto& in, auto& out) { DefineIoReply::read(in)->write(out); }},
    };
}

// Comparing with fixed bytes catches a change made alike to writer and reader, which a plain round
// trip would let through.
TEST(PluginHostWire, GoldenBytesAreWrittenAndReadBack)
{
    for (const WireCase& c : wireCases()) {
        SCOPED_TRACE(c.name);
        const Bytes golden = hex(c.golden);
        EXPECT_EQ(bytesOf(c.write), golden);
        base::core::MemoryInputStream in(golden.data(), golden.size());
        EXPECT_EQ(bytesOf([&](auto& out) { c.readAndWrite(in, out); }), golden);
        // The reader must use up its input exactly, since bytes left over would be taken for the
        // start of the next message.
        EXPECT_TRUE(in.atEnd());
    }
}

// The stream is empty, so instance 4 and the path in the reply can only come from the request that
// reads it. Writing the reply must give no bytes either.
TEST(PluginHostWire, LoadAndSaveRepliesHaveNoBodyAndComeFromTheRequest)
{
    SavePresetRequest save(nullptr, 4, text("/x/p.fxp"));
    base::core::MemoryInputStream nothing(nullptr, 0);
    const SmartPtr<PluginHostReply> reply = save.readReply(nothing);
    EXPECT_EQ(reply->getReplyType(), PluginHostReply::savePreset);
    EXPECT_EQ(reply->instanceId(), 4);
    EXPECT_EQ(static_cast<SavePresetReply&>(*reply).presetPath().toUtf8(), "/x/p.fxp");
    EXPECT_TRUE(bytesOf([&](auto& out) { reply->write(out); }).empty());
}

TEST(PluginHostWire, StateFromAnInstance)
{
    // Declared before the instance, which refers to it and is therefore destroyed first.
    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 64));
    FakePluginInstance instance(*host, 1);
    instance.addReference(); // on the stack: never deleted by a reference
    instance.inputNames = {"L", "R"};
    // The braces follow the order of ParameterProperties: automatable, display index 5, integer
    // range, no switch, 0 to 10, category "Amp", empty short name.
    instance.parameters = {{"Gain", "0 dB", "dB", 0.25f, {true, 5, true, false, 0, 10, text("Amp"), {}}}};
    instance.programs = {"Init", "Lead"};
    instance.latency = 64;
    instance.mpe = true;
    instance.sendsMidi = true;

    // Key names are kept or dropped as a whole: with 10 named keys the state has none, with all
    // 128 it has them.
    struct KeyCase
    {
        std::int32_t namedKeys;
        bool hasKeyNames;
    };
    for (const KeyCase& c : {KeyCase{10, false}, KeyCase{128, true}}) {
        instance.namedKeys = c.namedKeys;
        const auto state = PluginInstanceState::fromInstance(instance);
        // Building the state must leave notifications switched on again, or the instance would
        // stay silent afterwards.
        EXPECT_FALSE(instance.notificationsSuppressed());
        EXPECT_EQ(state->hasKeyNames, c.hasKeyNames);
        // Key 5 is below 10, yet its name is expected to be empty in the first case because the
        // set is incomplete.
        EXPECT_EQ(state->keyNames[5].toUtf8(), c.hasKeyNames ? "Key 5" : "");
        // The flag marks the first channel of a stereo pair, so "L" has it and "R" does not.
        EXPECT_EQ(state->inputStereo, (std::vector<bool>{true, false}));
        // An assertion that stops the test, because the next lines index the first parameter.
        ASSERT_EQ(state->parameters.size(), 1u);
        EXPECT_EQ(state->parameters[0]->display.toUtf8(), "0 dB");
        EXPECT_EQ(state->parameters[0]->displayIndex, 5);
        EXPECT_EQ(state->parameters[0]->category.toUtf8(), "Amp");
        EXPECT_EQ(state->programs[1]->name().toUtf8(), "Lead");
        EXPECT_EQ(state->latency, 64);
        EXPECT_TRUE(state->supportsMpe);
        EXPECT_TRUE(state->sendsMidi);

        // Without key names none are sent: 128 strings more with them.
        const Bytes written = bytesOf([&](auto& out) { state->write(out); });
        base::core::MemoryInputStream in(written.data(), written.size());
        const auto back = PluginInstanceState::read(in);
        // Compares the bytes of both writes, which covers every written field without naming each
        // one.
        EXPECT_EQ(bytesOf([&](auto& out) { back->write(out); }), written);
    }
}

// Bytes from a peer: each is refused with an IOException (EOSException included) before anything
// is made of it.
TEST(PluginHostWire, HostileBytesAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::function<void(base::core::InputStream&)> read;
    };
    const auto notification = [](auto& in) { PluginHostNotification::read(nullptr, in); };
    const auto request = [](auto& in) { PluginHostRequest::readRequest(in, nullptr); };
    const auto state = [](auto& in) { PluginInstanceState::read(in); };
    // The counts are least significant byte first: ffffff7f is 2147483647 and 00000200 is 131072.
    // The string length is the other way round, so 7fffffff is 2147483647 as well. The cut-short
    // rows end inside a field: "0e 0001" has two of the four block size bytes, and the key names
    // row sets the flag but holds a single empty string.
    const Case cases[] = {
        {"notification type 5", "05 01000000", notification},
        {"notification type 255", "ff", notification},
        {"request type 15", "0f", request},
        {"block size cut short", "0e 0001", request},
        {"bool byte 2", "03 01000000 09000000 02", notification},
        {"truncated request", "07 01000000 03", request},
        {"empty", "", request},
        {"input count past the cap", "ffffff7f", state},
        {"parameter count past the cap", "00000000 00000000 00000200", state},
        {"program count past the cap", "00000000 00000000 00000000 ffffff7f", state},
        {"key names cut short", "00000000 00000000 00000000 00000000 01 00000000", state},
        {"string header past the bytes", "00 01000000 02000000 7fffffff", request},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = hex(c.bytes);
        base::core::MemoryInputStream in(bytes.data(), bytes.size());
        // The expected type is the base exception, so an early end of the stream and a rejected
        // value both pass.
        EXPECT_THROW(c.read(in), base::core::IOException);
    }
}

} // namespace
