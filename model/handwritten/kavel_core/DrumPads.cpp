#include "kavel_core/DrumPads.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/PreviewNotePlayer.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/chains/DrumPadsNode.h"

#include <algorithm>
#include <cstring>

namespace kvl::core {

using messages::drum_pads::ChokeEntry;

EngineObjectNode* DrumPads::createEngineNode()
{
    const std::vector<messages::drum_pads::ChokeEntry> table = chokeTable();
    void* block = nullptr;
    if (!table.empty()) {
        block = engine::Arguments::allocateBlock(table.size() * sizeof table[0]);
        std::memcpy(block, table.data(), table.size() * sizeof table[0]);
    }
    auto* node = new DrumPadsNode(this, formatOf(*this), block, static_cast<std::int32_t>(table.size()));
    createChainNodes(*node);
    node->sync(nodeOf<ComponentNode>(getNoteObserver()), nodeOf<ComponentNode>(getPreviewNotePlayer()));
    return node;
}

std::vector<ChokeEntry> DrumPads::chokeTable() const
{
    std::vector<ChokeEntry> table;
    table.reserve(static_cast<std::size_t>(chokesCount()));
    for (std::int32_t i = 0; i < chokesCount(); ++i) {
        const DrumChoke* choke = chokeAt(i);
        if (!choke)
            continue;
        // A key outside 0 to 127 names no pad: its choke is left out rather than cut to a byte
        // that might name one.
        const std::int32_t source = choke->getSrcKey();
        const std::int32_t destination = choke->getDstKey();
        if (source >= 0 && source < 128 && destination >= 0 && destination < 128)
            table.push_back({static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(destination)});
    }
    std::sort(table.begin(), table.end());
    return table;
}

void DrumPads::postChokeTable()
{
    if (!engineNodeIfCreated())
        return;
    const std::vector<ChokeEntry> table = chokeTable();
    const std::size_t bytes = table.size() * sizeof(ChokeEntry);
    void* block = engine::Arguments::allocateBlock(bytes);
    if (bytes)
        std::memcpy(block, table.data(), bytes);
    auto* arguments = engine::Arguments::withInt32(static_cast<std::int32_t>(table.size()));
    arguments->appendOwnedBlock(block);
    postAttributeChange(messages::drum_pads::chokeTable, arguments);
}

void DrumPads::insertChoke(DrumChoke* item, std::int32_t index)
{
    DrumPadsBase::insertChoke(item, index);
    postChokeTable();
}

void DrumPads::removeChoke(DrumChoke* item, std::int32_t index, bool deleted)
{
    DrumPadsBase::removeChoke(item, index, deleted);
    postChokeTable();
}

void DrumPads::clearChokes()
{
    DrumPadsBase::clearChokes();
    postChokeTable();
}

void DrumPads::chokeChanged()
{
    postChokeTable();
}

} // namespace kvl::core
