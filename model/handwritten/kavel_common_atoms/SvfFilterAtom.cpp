#include "kavel_common_atoms/SvfFilterAtom.h"

#include "engine/core/graph/Arguments.h"

#include <cmath>

namespace kvl::common_atoms {
namespace {

using Processor = engine::SvfFilterAtomProcessor;

} // namespace

engine::SvfFilterSettings processorSettings(const SvfFilterAtomBase& atom)
{
    return {.internalOversampling = atom.getInternalOversampling(),
            .nonlinearity = ordinalOf(atom.getNonlinearity()),
            .clipLevel = atom.getClipLevel(),
            .resonanceMode = ordinalOf(atom.getResonanceMode())};
}

void SvfFilterAtom::applyInternalOversampling(std::int32_t value)
{
    olvest::core::storeIfChanged(internalOversampling_, value);
    postAttributeChange(Processor::setInternalOversampling, engine::Arguments::withInt32(value));
}

void SvfFilterAtom::applyNonlinearity(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(nonlinearity_, value);
    postAttributeChange(Processor::setNonlinearity, engine::Arguments::withInt32(ordinalOf(value)));
}

void SvfFilterAtom::applyClipLevel(double value)
{
    if (std::isnan(value))
        return;
    olvest::core::storeIfChanged(clipLevel_, value);
    postAttributeChange(Processor::setClipGain, engine::Arguments::withFloat(Processor::clipGainOf(value)));
}

void SvfFilterAtom::applyResonanceMode(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(resonanceMode_, value);
    postAttributeChange(Processor::setResonanceMode, engine::Arguments::withInt32(ordinalOf(value)));
}

} // namespace kvl::common_atoms
