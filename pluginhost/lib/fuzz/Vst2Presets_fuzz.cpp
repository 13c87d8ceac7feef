// Program and bank files from disk: any bytes must end in a loaded preset or an IOException, never
// read past the bytes or hand the plug-in a chunk longer than the file. The first byte chooses a
// parameter or a chunk plug-in.
#include "base/core/Exception.h"
#include "pluginhost/lib/Vst2Presets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace pluginhost;
using namespace pluginhost::vst2;

namespace {

std::size_t fileSize = 0;

VstIntPtr dispatcher(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr value, void* ptr, float)
{
    if (opcode == effSetChunk && (value < 0 || static_cast<std::size_t>(value) > fileSize || !ptr))
        std::abort();
    return 0;
}

void setParameter(AEffect* effect, VstInt32 index, float)
{
    if (index < 0 || index >= effect->numParams)
        std::abort();
}

float getParameter(AEffect*, VstInt32)
{
    return 0.0f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    AEffect effect{};
    effect.magic = kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numParams = 3;
    effect.numPrograms = 2;
    effect.uniqueID = fourCharacterCode("TvGn");
    effect.flags = (data[0] & 1) ? effFlagsProgramChunks : 0;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    fileSize = bytes.size();
    try {
        Vst2Presets::readBankOrPreset(effect, bytes, "fuzz.fxb");
    } catch (const base::core::IOException&) {
    }
    return 0;
}
