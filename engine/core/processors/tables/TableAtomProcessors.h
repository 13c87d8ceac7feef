#pragma once
// The array and lookup-table atoms' processors. Array atoms only provide the ports of their record
// (their audio outputs stay the constant zero they were made as). Lookup tables keep a snapshot of
// their table, made on the model thread and handed over by command 0; the indexed table turns an
// integer row index into one constant output per column.

#include "engine/core/dsp/ParameterSmoother.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/DynamicPortsProcessor.h"

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

// A table of rows x columns doubles, row by row (cell (r, c) at r x columns + c), in a 32-byte
// aligned block rounded up to 32 bytes. Made on the model thread; it travels in command 0 as an
// owned object, and the processor swaps its own snapshot into it, so that the replaced table is
// freed with the command on the model thread.
class TableSnapshot final : public OwnedObject
{
public:
    TableSnapshot() = default;
    // `cells` holds rows x columns values (missing ones count as 0). Throws std::bad_alloc.
    TableSnapshot(std::uint32_t rows, std::uint32_t columns, std::span<const double> cells);
    TableSnapshot(const TableSnapshot& other);
    TableSnapshot& operator=(const TableSnapshot&) = delete;
    ~TableSnapshot() override;

    void swap(TableSnapshot& other) noexcept;

    std::uint32_t rows() const noexcept { return rows_; }
    std::uint32_t columns() const noexcept { return columns_; }
    std::uint32_t cellCount() const noexcept { return cells_; }
    const double* data() const noexcept { return data_; }

private:
    std::uint32_t rows_ = 0;
    std::uint32_t columns_ = 0;
    double* data_ = nullptr;
    std::uint32_t cells_ = 0;
};

// The ordinals of the out-of-bounds mode enumeration.
enum class OutOfBoundsMode : std::int32_t { clip = 0, wrap = 1, zero = 2 };

// Cell (row, column) under the mode: "clip" holds the row to 0..rows - 1, "wrap" takes it modulo
// rows (-1 gives the last row), "zero" gives 0 outside. A column past the table's, or a table
// without rows, gives 0.
double lookUp(const TableSnapshot& table, std::int32_t row, std::int32_t column, std::int32_t mode) noexcept;

struct LookupTableSettings
{
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::vector<double> cells; // row by row
    std::int32_t wrapMode = 0;
};

// The base of the lookup tables: the snapshot and the wrap mode. Command 0 carries a new snapshot
// (an owned TableSnapshot, swapped with the processor's), command 0x400002EB the wrap mode
// (int32); other ids are ignored. The continuous and discrete tables have no routine.
class LookupTableAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t setTable = 0;
    static constexpr std::int32_t setWrapMode = 0x400002EB;

    LookupTableAtomProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters,
                             const LookupTableSettings& settings);
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override { return {}; }

    const TableSnapshot& table() const noexcept { return table_; }
    std::int32_t wrapMode() const noexcept { return wrapMode_; }

protected:
    // The row of the slice's last index event (not the carried value alone); false when there is
    // none.
    bool lastIndex(std::int32_t& row) const noexcept;

    TableSnapshot table_;
    std::int32_t wrapMode_;
};

class ContinuousLookupTableAtomProcessor final : public LookupTableAtomProcessor
{
    using LookupTableAtomProcessor::LookupTableAtomProcessor;
};
class DiscreteLookupTableAtomProcessor final : public LookupTableAtomProcessor
{
    using LookupTableAtomProcessor::LookupTableAtomProcessor;
};

// Inport 0 an integer row index; outport c the row's cell in column c as a constant, from the
// start of the slice of the index event. Outputs keep their values until an index event comes.
class IndexedLookupTableAtomProcessor final : public LookupTableAtomProcessor
{
public:
    using LookupTableAtomProcessor::LookupTableAtomProcessor;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// The same with every output smoothed towards its new value (the first index jumps).
class IndexedLookupTableAtomWithSmoothingProcessor final : public LookupTableAtomProcessor
{
public:
    IndexedLookupTableAtomWithSmoothingProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters,
                                                 const LookupTableSettings& settings);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    std::vector<ParameterSmoother> smoothers_;
    bool first_ = true;
};

// The array atoms' processor: the ports of the record and a routine that does nothing.
class ArrayAtomProcessor : public DynamicPortsProcessor
{
public:
    ArrayAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&ArrayAtomProcessor::process>(this);
    }
    void process(const BlockContext&) noexcept {}
};

class AbstractValueArrayAtomProcessor final : public ArrayAtomProcessor
{
    using ArrayAtomProcessor::ArrayAtomProcessor;
};
class ValueArrayAtomProcessor final : public ArrayAtomProcessor
{
    using ArrayAtomProcessor::ArrayAtomProcessor;
};
class PolynomialArrayAtomProcessor final : public ArrayAtomProcessor
{
    using ArrayAtomProcessor::ArrayAtomProcessor;
};

} // namespace engine
