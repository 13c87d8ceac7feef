/*
 * Supplies the filter's settings to its processors along two paths: a struct read from the model
 * at construction, and one command per setter afterwards. Enum settings travel as ordinals on both
 * paths. New sets also have their voices joined to the first voice's coefficient buffers before
 * they are handed out.
 */
#include "kavel_common_atoms/SvfFilterAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/atoms/ProcessorSet.h"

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

std::unique_ptr<kvl::mirror::ProcessorSet> SvfFilterAtom::createProcessors()
{
    std::unique_ptr<kvl::mirror::ProcessorSet> set =
        AtomOf<SvfFilterAtomBase, engine::SvfFilterAtomProcessor>::createProcessors();
    // Starts at 1 because voice 0 provides the buffers; a set of none or one needs no sharing. The
    // casts rely on the set holding only this atom's processor type.
    for (std::size_t voice = 1; voice < set->processors.size(); ++voice)
        static_cast<Processor&>(*set->processors[voice])
            .shareCoefficientBuffers(static_cast<const Processor&>(*set->processors[0]));
    return set;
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
    // Returns ahead of the store, so the previous level stays in both the model and the
    // processors.
    if (std::isnan(value))
        return;
    olvest::core::storeIfChanged(clipLevel_, value);
    // The model keeps the level as given, while the processors receive the gain computed from it,
    // as a float.
    postAttributeChange(Processor::setClipGain, engine::Arguments::withFloat(Processor::clipGainOf(value)));
}

void SvfFilterAtom::applyResonanceMode(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(resonanceMode_, value);
    postAttributeChange(Processor::setResonanceMode, engine::Arguments::withInt32(ordinalOf(value)));
}

} // namespace kvl::common_atoms
