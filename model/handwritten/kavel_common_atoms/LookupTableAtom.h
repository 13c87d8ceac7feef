#pragma once

#include "kavel_common_atoms/LookupTableAtomBase.h"

#include "engine/core/processors/tables/TableAtomProcessors.h"

namespace kvl::common_atoms {

// The table and wrap mode the processors start with (declared ahead of the classes, so that their
// creators find them).
engine::LookupTableSettings processorSettings(const LookupTableAtomBase& atom);

// The base of the lookup tables: update_table_on_engine hands the table to the engine.
class LookupTableAtom : public LookupTableAtomBase
{
public:
    // Posts a snapshot of the table (row_count x column_count cells of row_data, missing cells 0)
    // to the atom's processors as command 0; the snapshot it replaces comes back with the command
    // and is freed here.
    void updateTableOnEngine();
};

} // namespace kvl::common_atoms
