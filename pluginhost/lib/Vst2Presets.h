#pragma once

#include "base/core/String.h"
#include "pluginhost/lib/Vst2Interface.h"

#include <cstdint>
#include <vector>

namespace pluginhost {

// VST 2 program (".fxp") and bank (".fxb") files in their parameter and opaque-chunk forms, ".h2p"
// text presets, and raw program chunks, read into and written from one plug-in record. The host
// thread of the plug-in's instance only; the instance suppresses its notifications around these.
//
// Reading never goes past the file: the whole file is read first, and every size and count is
// checked against the bytes left before anything is allocated or handed over, so a short file
// fails with EOSException "End of stream". Saving writes a side file and puts it in place only
// when it is complete, so a failed save leaves the old file whole.
class Vst2Presets
{
public:
    // Loads by the path's ending, case-sensitively: ".fxp" and ".fxb" as program or bank files,
    // ".h2p" as a program chunk with its "GScale=" line blanked, anything else as a raw program
    // chunk. IOException (or EOSException) with the file format's message on failure; what the
    // plug-in took before the failure stays applied.
    static void loadPresetFile(vst2::AEffect& effect, const base::core::String& path);

    // The path ends in ".fxp" or ".fxb" (case-sensitively).
    static bool isProgramOrBankPath(const base::core::String& path);

    // Reads an ".fxp" or ".fxb" file in either form and either byte order.
    static void loadBankOrPreset(vst2::AEffect& effect, const base::core::String& path);

    // The same for the file's bytes; path only names the file in messages.
    static void readBankOrPreset(vst2::AEffect& effect, const std::vector<std::uint8_t>& bytes,
                                 const base::core::String& path);

    // Writes the plug-in's state as a bank, whatever the path's ending. IOException
    // "Error saving vst2 preset \"<path>\": " + the cause's message on failure.
    static void savePresetFile(vst2::AEffect& effect, const base::core::String& path);

    // effBeginLoadBank with a patch-chunk record; the plug-in's answer.
    static vst2::VstIntPtr beginLoadBank(vst2::AEffect& effect, std::int32_t fxVersion, std::int32_t fxID,
                                         std::int32_t numPrograms);

    // Blanks the line after the first "\n" that "GScale=" follows: every byte up to the next line
    // feed (or the end) becomes a space, so the length stays.
    static void blankGScaleLine(std::vector<std::uint8_t>& bytes) noexcept;

    // The file's unique id fits the plug-in's: equal, or 'prsU' and 'uhPW' for each other.
    static bool uniqueIdMatches(std::int32_t fileId, std::int32_t pluginId) noexcept;

    // The bytes of a bank as savePresetFile writes them.
    static std::vector<std::uint8_t> bankBytes(vst2::AEffect& effect);

    // The whole file; IOException from the file stream when it cannot be read.
    static std::vector<std::uint8_t> readWholeFile(const base::core::String& path);
};

} // namespace pluginhost
