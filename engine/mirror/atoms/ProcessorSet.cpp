/*
 * Makes an atom's processors by calling the record's creator once for each voice, or once for all
 * voices together. The outcome is either a full set or one with no processors at all; the record
 * stays in the set in both cases, since the processors are made from it in place.
 */
#include "engine/mirror/atoms/ProcessorSet.h"

#include "base/core/Assertion.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace kvl::mirror {

std::unique_ptr<ProcessorSet> ProcessorSet::make(std::unique_ptr<engine::ProcessorCreationRecord> record,
                                                 std::int32_t voices, bool perVoice)
{
    auto set = std::make_unique<ProcessorSet>();
    set->record = std::move(record);
    const engine::ProcessorCreator* creator = set->record ? set->record->creator : nullptr;
    if (!creator)
        return set;
    const std::int32_t count = perVoice ? voices : 1;
    set->processors.reserve(static_cast<std::size_t>(count));
    set->functions.reserve(static_cast<std::size_t>(count));
    for (std::int32_t voice = 0; voice < count; ++voice) {
        engine::Processable* made = nullptr;
        try {
            // A processor shared by all voices is told of at least one voice: with voices 0 it is
            // made with {1, 0}.
            made = creator->create(*set->record, {perVoice ? voices : std::max(voices, 1), voice});
        } catch (const std::bad_alloc&) { // a buffer of its ports
            made = nullptr;
        } catch (const std::invalid_argument&) { // ports the processor cannot work with
            made = nullptr;
        }
        if (!made) {
            // No set with a voice missing: without processors the node stays disabled.
            set->processors.clear();
            // Emptied along with the processors, as the set holds one function per processor.
            set->functions.clear();
            return set;
        }
        auto* processor = dynamic_cast<engine::Processor*>(made);
        if (!processor)
            BASE_FATAL(base::core::String(
                "Illegal state: an atom's creator made something that is not a processor"));
        set->add(std::unique_ptr<engine::Processor>(processor));
    }
    return set;
}

} // namespace kvl::mirror
