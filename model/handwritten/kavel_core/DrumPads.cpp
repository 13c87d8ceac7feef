/*
 * Creates the drum pads' node and posts a full new choke table after each change to the chokes.
 * List edits and key changes all end in postChokeTable, which rebuilds the table from the model,
 * so the model must be changed first.
 */
#include "kavel_core/DrumPads.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/PreviewNotePlayer.h"

#include "engine/mirror/chains/DrumPadsNode.h"
#include "engine/mirror/messages/kavel_core/DrumPadsLine.h"

#include <algorithm>
#include <span>

namespace kvl::core {

using ChokeEntry = mirror::DrumPadsNode::ChokeEntry;

mirror::EngineObjectNode* DrumPads::createEngineNode()
{
    const std::vector<ChokeEntry> table = chokeTable();
    auto* node =
        new mirror::DrumPadsNode(this, formatOf(*this), line::Block::of(std::span<const ChokeEntry>(table)));
    // The chain nodes are made before sync hands over the note observer and the preview player.
    createChainNodes(*node);
    node->sync(nodeOf<mirror::ComponentNode>(getNoteObserver()),
               nodeOf<mirror::ComponentNode>(getPreviewNotePlayer()));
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
        // Source 36 with destination 292 is left out; cut to a byte, 292 would become 36 and name
        // a real pad.
        if (source >= 0 && source < 128 && destination >= 0 && destination < 128)
            table.push_back({static_cast<std::uint8_t>(source), static_cast<std::uint8_t>(destination)});
    }
    // Sorting makes the table independent of the order of the chokes in the list.
    std::sort(table.begin(), table.end());
    return table;
}

void DrumPads::postChokeTable()
{
    // Without a node there is nothing to update: createEngineNode builds the table from the chokes
    // of that time.
    if (!engineNodeIfCreated())
        return;
    const std::vector<ChokeEntry> table = chokeTable();
    line::drum_pads::postChokeTable(*this, line::Block::of(std::span<const ChokeEntry>(table)));
}

void DrumPads::insertChoke(DrumChoke* item, std::int32_t index)
{
    DrumPadsBase::insertChoke(item, index);
    postChokeTable();
}

void DrumPads::removeChoke(DrumChoke* item, std::int32_t index, bool deleted)
{
    // Posting before this call would send a table that still holds the removed choke.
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
