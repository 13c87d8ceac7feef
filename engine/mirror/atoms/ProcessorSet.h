#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {

// The processors of an atom, one per voice, with the record they were made from: built on the
// model thread and handed to the atom's node in a message. The node swaps them for the ones it
// runs, so that afterwards the set holds the old processors and record; the set travels back
// with the command batch and is deleted there, on the model thread.
//
// With the processors goes room for their process functions, which the node keeps side by side so
// that its dispatch reads one array: add the processors through add.
struct ProcessorSet final : engine::OwnedObject
{
    // The set of `voices` processors made by the record's creator, one per voice; with perVoice
    // false, one processor for all of them, made with {voices, 0}. A set without a creator, or
    // with a voice the creator could not make, holds the record and no processors.
    static std::unique_ptr<ProcessorSet> make(std::unique_ptr<engine::ProcessorCreationRecord> record,
                                              std::int32_t voices, bool perVoice = true);

    void add(std::unique_ptr<engine::Processor> processor)
    {
        processors.push_back(std::move(processor));
        functions.emplace_back();
    }

    std::unique_ptr<engine::ProcessorCreationRecord> record;
    std::vector<std::unique_ptr<engine::Processor>> processors;
    std::vector<engine::ProcessFunction> functions; // one per processor
};

} // namespace kvl::mirror
