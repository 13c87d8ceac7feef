/*
 * Table lookup processors that turn an incoming row index into one value per outport, with outport
 * c reading table column c. Messages replace the table or the wrap mode through applyAttribute,
 * while process asks lastIndex for the block's newest row and passes it to lookUp. One variant
 * writes the value as a constant buffer; the other makes it the target of a per-outport smoother
 * and renders in each block.
 */
#include "engine/core/processors/tables/TableAtomProcessors.h"

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace engine {

namespace {

// Returns zeroed, 32-byte aligned storage, or null for no cells. The size is rounded up because
// aligned_alloc wants a multiple of the alignment: 5 cells are 40 bytes, so 64 are allocated.
// Release it with std::free, not delete.
double* allocateCells(std::uint32_t cells)
{
    if (cells == 0)
        return nullptr;
    const std::size_t bytes = (std::size_t(cells) * sizeof(double) + 31) & ~std::size_t(31);
    void* block = std::aligned_alloc(32, bytes);
    if (!block)
        throw std::bad_alloc();
    std::memset(block, 0, bytes);
    return static_cast<double*>(block);
}

} // namespace

TableSnapshot::TableSnapshot(std::uint32_t rows, std::uint32_t columns, std::span<const double> cells)
    : rows_(rows), columns_(columns), data_(allocateCells(rows * columns)), cells_(rows * columns)
{
    // Surplus input is ignored and missing cells stay 0: a 2 by 3 table given 4 values ends in two
    // zeros.
    std::copy_n(cells.begin(), std::min<std::size_t>(cells.size(), cells_), data_);
}

// Deep copy, so the two snapshots never free the same block.
TableSnapshot::TableSnapshot(const TableSnapshot& other)
    : TableSnapshot(other.rows_, other.columns_, {other.data_, other.cells_})
{
}

TableSnapshot::~TableSnapshot()
{
    std::free(data_);
}

// Exchanges pointers and sizes without allocating or copying cells; each block stays owned by
// exactly one snapshot.
void TableSnapshot::swap(TableSnapshot& other) noexcept
{
    std::swap(rows_, other.rows_);
    std::swap(columns_, other.columns_);
    std::swap(data_, other.data_);
    std::swap(cells_, other.cells_);
}

double lookUp(const TableSnapshot& table, std::int32_t row, std::int32_t column, std::int32_t mode) noexcept
{
    const auto rows = std::int64_t(table.rows());
    // A column outside the table gives 0 in every mode; the mode governs rows alone.
    if (rows == 0 || column < 0 || std::uint32_t(column) >= table.columns())
        return 0;
    std::int64_t r = row;
    switch (OutOfBoundsMode(mode)) {
    case OutOfBoundsMode::wrap:
        // The remainder of a negative row is negative, hence the added rows: with 4 rows, -1
        // becomes 3 and 5 becomes 1.
        r = ((r % rows) + rows) % rows;
        break;
    case OutOfBoundsMode::zero:
        if (r < 0 || r >= rows)
            return 0;
        break;
    // Any other mode value clamps to the first or last row.
    default:
        r = std::clamp<std::int64_t>(r, 0, rows - 1);
        break;
    }
    return table.data()[r * table.columns() + std::uint32_t(column)];
}

LookupTableAtomProcessor::LookupTableAtomProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters,
                                                   const LookupTableSettings& settings)
    : table_(settings.rows, settings.columns, settings.cells), wrapMode_(settings.wrapMode)
{
    createPorts(record, parameters);
}

void LookupTableAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (!arguments || arguments->count() == 0)
        return;
    if (messageId == setTable && arguments->tag(0) == Arguments::Tag::ownedObject) {
        // An object of another type leaves the table as it is. After the swap the message's object
        // holds the old cells, so they are freed with that object and not here.
        if (auto* snapshot = dynamic_cast<TableSnapshot*>(arguments->ownedObjectAt(0)))
            table_.swap(*snapshot);
    } else if (messageId == setWrapMode) {
        wrapMode_ = arguments->int32At(0);
    }
}

// Finds the last event that is neither carried over nor stamped 0x7FFFFFFF. Times carried, 10 and
// 40 with values 3, 5 and 7 give row 7. On false, row is untouched.
bool LookupTableAtomProcessor::lastIndex(std::int32_t& row) const noexcept
{
    if (inports_.empty())
        return false;
    const EventsOf<IntEvent> in(inports_[0].get());
    if (in.count == 0 || (in.count < 2 && in.events[0].time == carriedEventTime))
        return false;
    bool found = false;
    for (std::int32_t i = 0; i < in.count; ++i) {
        const std::int32_t time = in.events[i].time;
        if (time != carriedEventTime && time != 0x7FFFFFFF) {
            row = in.events[i].value;
            found = true;
        }
    }
    return found;
}

ProcessFunction IndexedLookupTableAtomProcessor::getProcessFunction()
{
    // Without exactly one inport the result is an empty ProcessFunction.
    return inportCount() == 1 ? ProcessFunction::of<&IndexedLookupTableAtomProcessor::process>(this)
                              : ProcessFunction{};
}

void IndexedLookupTableAtomProcessor::process(const BlockContext&) noexcept
{
    std::int32_t row = 0;
    // With no new index nothing is written, so a new table or wrap mode shows at the next index
    // event.
    if (!lastIndex(row))
        return;
    for (std::int32_t c = 0; c < outportCount(); ++c) {
        AudioBuffer* out = audioOutputOf(outports_[std::size_t(c)]);
        // The last index applies to the whole block, whatever its event time; stride 0 marks the
        // buffer as constant.
        std::fill_n(out->data(), AudioBuffer::constantFloats, float(lookUp(table_, row, c, wrapMode_)));
        out->stride = 0;
    }
}

// The base constructor must run first, since it creates the ports that outportCount sizes the
// smoothers by.
IndexedLookupTableAtomWithSmoothingProcessor::IndexedLookupTableAtomWithSmoothingProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const LookupTableSettings& settings)
    : LookupTableAtomProcessor(record, parameters, settings), smoothers_(std::size_t(outportCount()))
{
    for (ParameterSmoother& smoother : smoothers_) {
        // The shift doubles the rate per step: 48000 with a rateShift of 1 gives 96000.
        smoother.rate = float(record.format.sampleRate << record.rateShift);
        smoother.setRange(1.0f);
    }
}

ProcessFunction IndexedLookupTableAtomWithSmoothingProcessor::getProcessFunction()
{
    return inportCount() == 1
               ? ProcessFunction::of<&IndexedLookupTableAtomWithSmoothingProcessor::process>(this)
               : ProcessFunction{};
}

void IndexedLookupTableAtomWithSmoothingProcessor::process(const BlockContext& context) noexcept
{
    std::int32_t row = 0;
    const bool changed = lastIndex(row);
    for (std::int32_t c = 0; c < outportCount(); ++c) {
        ParameterSmoother& smoother = smoothers_[std::size_t(c)];
        if (changed) {
            smoother.target = float(lookUp(table_, row, c, wrapMode_));
            // The first index sets current as well, so output starts on the table value instead of
            // gliding to it.
            if (first_)
                smoother.current = smoother.target;
        }
        // Rendering continues without a new index so that a ramp begun in an earlier block can go
        // on.
        smoother.render(audioOutputOf(outports_[std::size_t(c)]), context.frames);
    }
    // Cleared after the loop; doing it inside would let only the first outport jump to its value.
    if (changed)
        first_ = false;
}

} // namespace engine
