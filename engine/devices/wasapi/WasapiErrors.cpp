/*
 * Turns WASAPI result codes into readable text and raises them as IOException. The thrower asks
 * the lookup first: a code with a text gives a message built around that text, while an empty
 * answer switches to a message showing the numeric parts of the code. Neither function keeps state
 * between calls.
 */
#include "engine/devices/wasapi/WasapiErrors.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <cstdio>

namespace engine::devices {

using namespace base::core;

namespace {

// The file the error texts name, as the application's logs know it.
constexpr const char* sourceFile = "src\\main\\model-cpp\\WasapiAudioHostApi";

} // namespace

String wasapiErrorText(std::int32_t result)
{
    // The case labels do not fit a signed 32-bit integer, so the result is compared by its
    // unsigned bit pattern: -2004287487 becomes 0x88890001 and gives "Not initialized.".
    switch (std::uint32_t(result)) {
    case 0x88890001:
        return String("Not initialized.");
    case 0x88890002:
        return String("Already initialized.");
    case 0x88890003:
        return String("Wrong endpoint type");
    case 0x88890004:
        return String("Device invalidated");
    case 0x88890005:
        return String("Not stopped");
    case 0x88890006:
        return String("Buffer too large");
    case 0x88890007:
        return String("Out of order");
    case 0x88890008:
        return String("Unsupported format");
    case 0x88890009:
        return String("Invalid size");
    case 0x8889000A:
        return String("Device in use");
    case 0x8889000B:
        return String("Buffer operation pending");
    case 0x8889000C:
        return String("Thread not registered");
    case 0x8889000E:
        return String("Exclusive mode not allowed");
    case 0x8889000F:
        return String("Endpoint create failed");
    case 0x88890010:
        return String("Service not running");
    case 0x88890011:
        return String("EVENTHANDLE_NOT_EXPECTED");
    case 0x88890012:
        return String("Exclusive mod only");
    case 0x88890013:
        return String("Buffer duration period not equal.");
    case 0x88890014:
        return String("Event handle not set");
    case 0x88890015:
        return String("Incorrect buffer size");
    case 0x88890016:
        return String("Buffer size error");
    case 0x88890017:
        return String("CPU Usage Exceeded");
    case 0x88890018:
        return String("Buffer error");
    case 0x88890019:
        return String("Buffer size not aligned");
    case 0x88890020:
        return String("Invalid device period");
    case 0x88890021:
        return String("Invalid stream flag");
    case 0x88890022:
        return String("ENDPOINT_OFFLOAD_NOT_CAPABLE");
    case 0x88890023:
        return String("OUT_OF_OFFLOAD_RESOURCES");
    case 0x88890024:
        return String("Offload mode only");
    case 0x88890025:
        return String("Non-offlowad mode only");
    case 0x88890026:
        return String("Resources Invalidated");
    case 0x88890027:
        return String("Raw Mode Unsupported");
    case 0x80070490:
        return String("Device not found.");
    // Codes without a case, such as 0x8889000D, and success values end here. The empty text is the
    // signal that sends throwWasapiError to its numeric form, so a new case must return a
    // non-empty text.
    default:
        return String("");
    }
}

// Throws whatever the result is, so callers test for failure first. They pass their own __LINE__,
// which ends up in the message.
void throwWasapiError(const char* call, std::int32_t result, int line)
{
    const String text = wasapiErrorText(result);
    StringBuilder message;
    if (!text.isEmpty()) {
        message << "WASAPI error calling " << call << " (";
        message.appendInt(line);
        message << ")\n\n" << text;
    } else {
        char codes[64];
        const std::uint32_t bits = std::uint32_t(result);
        // The mask 0x1FFF drops the top three bits of the upper half: 0x80070005 gives code 0x5
        // and facility 0x7. Both fields have at most four hex digits, so the text needs at most 51
        // characters plus the terminator and fits the array.
        std::snprintf(codes, sizeof codes, " returned error code: 0x%x, facility: 0x%x\n in ", bits & 0xFFFFu,
                      (bits >> 16) & 0x1FFFu);
        message << call << codes << sourceFile << " : ";
        message.appendInt(line);
    }
    throw IOException(message.toString());
}

} // namespace engine::devices
