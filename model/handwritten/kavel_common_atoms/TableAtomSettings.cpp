/*
 * Flattens the lookup table's rows and cells into one block of values, used both to build
 * processors and to post a full snapshot to existing ones.
 */
#include "kavel_common_atoms/LookupTableAtom.h"
#include "kavel_common_atoms/LookupTableCell.h"
#include "kavel_common_atoms/LookupTableRow.h"

#include "engine/core/graph/Arguments.h"

#include <algorithm>

namespace kvl::common_atoms {

engine::LookupTableSettings processorSettings(const LookupTableAtomBase& atom)
{
    engine::LookupTableSettings settings;
    // Clamped before the cast, since -1 would turn into 4294967295 rows; a negative count gives an
    // empty table.
    settings.rows = std::uint32_t(std::max(0, atom.getRowCount()));
    settings.columns = std::uint32_t(std::max(0, atom.getColumnCount()));
    // Filled with zeros first, so missing rows, short rows and null cells read as 0.0.
    settings.cells.assign(std::size_t(settings.rows) * settings.columns, 0.0);
    const std::int32_t rows = std::min(std::int32_t(settings.rows), atom.rowDataCount());
    for (std::int32_t r = 0; r < rows; ++r) {
        const LookupTableRow* row = atom.rowDataAt(r);
        const std::int32_t cells = row ? std::min(std::int32_t(settings.columns), row->cellsCount()) : 0;
        for (std::int32_t c = 0; c < cells; ++c) {
            // Cells are stored row by row: with 4 columns, row 2, column 1 lands at index 9.
            if (const LookupTableCell* cell = row->cellAt(c))
                settings.cells[std::size_t(r) * settings.columns + std::size_t(c)] = cell->getValue();
        }
    }
    const olvest::core::EnumValue* mode = atom.getWrapMode();
    settings.wrapMode = mode ? mode->getValueId() : 0;
    return settings;
}

void LookupTableAtom::updateTableOnEngine()
{
    const engine::LookupTableSettings settings = processorSettings(*this);
    auto* arguments = new engine::Arguments();
    // The arguments own the snapshot, which carries the whole table, so a change to one cell sends
    // all of them.
    arguments->appendOwnedObject(new engine::TableSnapshot(settings.rows, settings.columns, settings.cells));
    postAttributeChange(engine::LookupTableAtomProcessor::setTable, arguments);
}

} // namespace kvl::common_atoms
