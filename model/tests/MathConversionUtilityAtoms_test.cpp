// The math, conversion, utility and lookup-table atoms on the model side: each hands out the
// creator of its processor, which builds from the atom's record with the atom's settings.

#include "EngineTestModel.h"

#include "kavel_common_atoms/AbsAtom.h"
#include "kavel_common_atoms/AudioDelayAtom.h"
#include "kavel_common_atoms/BeattimeToTimeAtom.h"
#include "kavel_common_atoms/BendCurveAtom.h"
#include "kavel_common_atoms/CompareAtom.h"
#include "kavel_common_atoms/Comparison.h"
#include "kavel_common_atoms/ContinuousLookupTableAtom.h"
#include "kavel_common_atoms/DiscreteCeilAtom.h"
#include "kavel_common_atoms/DiscreteFloorAtom.h"
#include "kavel_common_atoms/DiscreteLookupTableAtom.h"
#include "kavel_common_atoms/DiscreteRoundAtom.h"
#include "kavel_common_atoms/DomainConverterAtom.h"
#include "kavel_common_atoms/EnvelopeFollowerAtom.h"
#include "kavel_common_atoms/ExponentialAtom.h"
#include "kavel_common_atoms/IndexedLookupTableAtom.h"
#include "kavel_common_atoms/IntToAudioAtom.h"
#include "kavel_common_atoms/IntToBoolAtom.h"
#include "kavel_common_atoms/KeyToFrequencyAtom.h"
#include "kavel_common_atoms/LimitRangeAtom.h"
#include "kavel_common_atoms/LinearToRangedLogAtom.h"
#include "kavel_common_atoms/LogarithmAtom.h"
#include "kavel_common_atoms/LookupTableCell.h"
#include "kavel_common_atoms/LookupTableRow.h"
#include "kavel_common_atoms/MixAtom.h"
#include "kavel_common_atoms/MultiplyAddAtom.h"
#include "kavel_common_atoms/OutOfBoundsMode.h"
#include "kavel_common_atoms/PanAtom.h"
#include "kavel_common_atoms/PolynomialArrayAtom.h"
#include "kavel_common_atoms/QuantizerAtom.h"
#include "kavel_common_atoms/ReciprocalAtom.h"
#include "kavel_common_atoms/SineAtom.h"
#include "kavel_common_atoms/SlewRateAtom.h"
#include "kavel_common_atoms/SumAtom.h"
#include "kavel_common_atoms/TanhAtom.h"
#include "kavel_common_atoms/ValueArrayAtom.h"
#include "kavel_common_atoms/VibratoDelaytimeModulationAtom.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/DecimalPort.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/NumericDomain.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::Atom;
using kvl::core::Port;
namespace atoms = kvl::common_atoms;

// The 2 is a position in ChannelCount::values, not a number of channels; audio() indexes the array
// with it.
constexpr std::int32_t mono = 2; // channel_count ordinal

// Keeps a queue attached to an engine context for the length of one test and holds a reference to
// each atom and port that make() creates. A test sets an atom up, then passes it to build(), which
// takes the settings as they stand at that moment, so a setting applied later does not reach a
// processor already built.
class AtomGlueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engineModel();
        context.attach(&queue);
        // The 44100 comes back in the delay test: a maximal delay time of 2.0 at this rate asks
        // for at least 88200 samples.
        context.setFormat({44100, 64});
    }
    void TearDown() override
    {
        // Empties the queue along its path: the open batch is committed, the committed batches are
        // drained, then the actions for the model side run. This comes before the nodes are
        // deleted, because a command still waiting could refer to one of them.
        queue.commitBatch();
        queue.drainBatches();
        queue.runModelActions();
        // The nodes are deleted by hand while their atoms still exist, so a test must not delete
        // them itself. Deleting null does nothing, which is why an atom without a node needs no
        // check.
        for (auto& atom : atoms_)
            delete atom->engineNodeIfCreated();
        // A test's local references have ended by now, so the fixture's own are dropped here,
        // after the nodes and before the context loses its queue.
        atoms_.clear();
        context.detach(&queue);
    }
    // The default port factory of make() for both sides; each call gives a new port, so no two
    // slots share one.
    static SmartPtr<Port> audio()
    {
        auto port = kvl::core::AudioPort::newInstance();
        port->applyChannelCount(&kvl::core::ChannelCount::values[mono]);
        return port;
    }
    // An atom with the given in-ports and out-ports, not yet connected to the engine.
    template <class A>
    SmartPtr<A> make(std::int32_t inputs, const std::function<SmartPtr<Port>()>& in = audio,
                     const std::function<SmartPtr<Port>()>& out = audio, std::int32_t outputs = 1)
    {
        SmartPtr<A> atom = A::newInstance();
        // The factory runs once per slot and the index rises with it, so ports are appended in
        // order. A count of 0 skips the loop, as for the value array atoms, which have no
        // in-ports.
        for (std::int32_t i = 0; i < inputs; ++i)
            atom->insertInPort(keep(in()), i);
        for (std::int32_t i = 0; i < outputs; ++i)
            atom->insertOutPort(keep(out()), i);
        // Registered as a plain Atom so that TearDown can find its node, whatever the concrete
        // type.
        atoms_.push_back(atom);
        return atom;
    }
    // The factory's SmartPtr is a temporary that ends with the insert statement, while the insert
    // takes a raw pointer. The reference stored in ports_ keeps that pointer valid until the
    // fixture is destroyed.
    Port* keep(SmartPtr<Port> port)
    {
        ports_.push_back(port);
        return port.get();
    }
    // The processor the atom's creator builds from its record.
    static std::unique_ptr<engine::Processable> build(Atom& atom)
    {
        // The record lives until the function returns and so spans the create call, while the
        // processor goes on to the caller, who owns it. The creator is dereferenced unchecked: the
        // table test rules out null before it calls here.
        const auto record = atom.makeCreationRecord();
        return std::unique_ptr<engine::Processable>(atom.getProcessorCreator()->create(*record, {1, 0}));
    }

    // Declared before the context, so it is destroyed after it.
    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    std::vector<SmartPtr<Atom>> atoms_;
    std::vector<SmartPtr<Port>> ports_;
};

// This and the next two functions are port factories for make(), passed where an atom's ports are
// not audio. Unlike audio(), they set no channel count.
SmartPtr<Port> decimal()
{
    return kvl::core::DecimalPort::newInstance();
}
SmartPtr<Port> integer()
{
    return kvl::core::IntegerPort::newInstance();
}
SmartPtr<Port> boolean()
{
    return kvl::core::BooleanPort::newInstance();
}

TEST_F(AtomGlueTest, EachAtomBuildsItsProcessorFromItsRecord)
{
    struct Row
    {
        SmartPtr<Atom> atom;
        const char* typeName;
    };
    // The arguments of make() are the number of in-ports, the in-port factory, the out-port
    // factory and the number of out-ports. So (1, decimal, integer) is one decimal in and one
    // integer out, and (2, audio, audio, 2) is two audio ports on each side. All atoms are made
    // before the first row is checked.
    const Row rows[] = {
        {make<atoms::AbsAtom>(1), "engine::AbsProcessor"},
        {make<atoms::ExponentialAtom>(1), "engine::ExponentialProcessor"},
        {make<atoms::LogarithmAtom>(1), "engine::LogarithmProcessor"},
        {make<atoms::SineAtom>(1), "engine::SineProcessor"},
        {make<atoms::TanhAtom>(1), "engine::TanhProcessor"},
        {make<atoms::ReciprocalAtom>(1), "engine::ReciprocalProcessor"},
        {make<atoms::LimitRangeAtom>(3), "engine::LimitRangeProcessor"},
        {make<atoms::QuantizerAtom>(3), "engine::QuantizerAtomProcessor"},
        {make<atoms::CompareAtom>(2), "engine::CompareProcessor"},
        {make<atoms::DomainConverterAtom>(1), "engine::DomainConverterAtomProcessor"},
        {make<atoms::MultiplyAddAtom>(5), "engine::MultiplyAddProcessor"},
        {make<atoms::SumAtom>(4), "engine::SumProcessor"},
        {make<atoms::DiscreteCeilAtom>(1, decimal, integer), "engine::DiscreteCeilAtomProcessor"},
        {make<atoms::DiscreteFloorAtom>(1, decimal, integer), "engine::DiscreteFloorAtomProcessor"},
        {make<atoms::DiscreteRoundAtom>(1, decimal, integer), "engine::DiscreteRoundAtomProcessor"},
        {make<atoms::IntToAudioAtom>(1, integer), "engine::IntToAudioAtomProcessor"},
        {make<atoms::IntToBoolAtom>(1, integer, boolean), "engine::IntToBoolAtomProcessor"},
        {make<atoms::KeyToFrequencyAtom>(2, audio, audio, 2), "engine::KeyToFrequencyProcessor"},
        {make<atoms::BeattimeToTimeAtom>(1), "engine::BeattimeToTimeAtomProcessor"},
        {make<atoms::LinearToRangedLogAtom>(1), "engine::LinearToRangedLogAtomProcessor"},
        {make<atoms::AudioDelayAtom>(4), "engine::AudioDelayProcessor"},
        {make<atoms::MixAtom>(3), "engine::MixAtomProcessor"},
        {make<atoms::PanAtom>(2), "engine::PanAtomProcessor"},
        {make<atoms::EnvelopeFollowerAtom>(3), "engine::EnvelopeFollowerProcessor"},
        {make<atoms::SlewRateAtom>(2), "engine::SlewRateProcessor"},
        {make<atoms::BendCurveAtom>(2), "engine::BendCurveAtomProcessor"},
        {make<atoms::VibratoDelaytimeModulationAtom>(2), "engine::VibratoDelaytimeModulationAtomProcessor"},
        {make<atoms::ContinuousLookupTableAtom>(1), "engine::ContinuousLookupTableAtomProcessor"},
        {make<atoms::DiscreteLookupTableAtom>(1), "engine::DiscreteLookupTableAtomProcessor"},
        {make<atoms::IndexedLookupTableAtom>(1, integer), "engine::IndexedLookupTableAtomProcessor"},
        {make<atoms::ValueArrayAtom>(0), "engine::ValueArrayAtomProcessor"},
        {make<atoms::PolynomialArrayAtom>(0), "engine::PolynomialArrayAtomProcessor"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typeName);
        const engine::ProcessorCreator* creator = row.atom->getProcessorCreator();
        // ASSERT leaves the whole test, later rows included, because the next lines dereference
        // the creator.
        ASSERT_NE(creator, nullptr);
        EXPECT_EQ(creator->typeName(), base::core::String(row.typeName));
        const auto made = build(*row.atom);
        // A borrowed view of what `made` owns, valid until the end of this pass; the cast gives
        // null if the product is not a Processor.
        auto* processor = dynamic_cast<engine::Processor*>(made.get());
        ASSERT_NE(processor, nullptr);
        // Shows that the ports travelled through the record: 5 for the MultiplyAddAtom row, 0 for
        // the ValueArrayAtom row.
        EXPECT_EQ(processor->inportCount(), row.atom->inPortsCount());
        EXPECT_NE(processor->getOutport(0), nullptr);
    }
}

TEST_F(AtomGlueTest, CompareAndDomainConverterStartWithTheAtomsSettings)
{
    auto compare = make<atoms::CompareAtom>(2);
    // Applied before build(), since the record is made there. The processor reports the setting as
    // its position in Comparison::values, hence the 7 below.
    compare->applyComparison(&atoms::Comparison::values[7]);
    const auto comparing = build(*compare);
    // A cast to a reference throws std::bad_cast on the wrong type, so a mismatch ends the test
    // instead of reading through null.
    EXPECT_EQ(dynamic_cast<engine::CompareProcessor&>(*comparing).comparison(), 7);

    auto converter = make<atoms::DomainConverterAtom>(1);
    // Source and destination get different positions, 2 and 1, so that swapping them on the way
    // would show.
    converter->applySourceDomain(&kvl::core::NumericDomain::values[2]);
    converter->applyDestinationDomain(&kvl::core::NumericDomain::values[1]);
    const auto converting = build(*converter);
    EXPECT_EQ(dynamic_cast<engine::DomainConverterAtomProcessor&>(*converting).domains().source, 2);
    EXPECT_EQ(dynamic_cast<engine::DomainConverterAtomProcessor&>(*converting).domains().destination, 1);

    auto delay = make<atoms::AudioDelayAtom>(4);
    delay->applyMaxDelayTime(2.0);
    const auto delaying = build(*delay);
    // Only a lower bound: 2.0 at 44100 is 88200 samples, and a processor that rounds its buffer up
    // passes too.
    EXPECT_GE(dynamic_cast<engine::AudioDelayProcessor&>(*delaying).longestDelay(), 2u * 44100);
}

TEST_F(AtomGlueTest, LookupTablesStartWithTheModelsTableAndPickTheirSmoothing)
{
    auto table = make<atoms::IndexedLookupTableAtom>(1, integer, audio, 2);
    table->applyRowCount(2);
    table->applyColumnCount(2);
    table->applyWrapMode(&atoms::OutOfBoundsMode::values[1]);
    table->applyOutputSmoothing(true);
    for (std::int32_t r = 0; r < 2; ++r) {
        auto row = atoms::LookupTableRow::newInstance();
        for (std::int32_t c = 0; c < 2; ++c) {
            auto cell = atoms::LookupTableCell::newInstance();
            // Gives each cell a value that tells its place: 0 and 1 in row 0, 10 and 11 in row 1.
            cell->applyValue(10.0 * r + c);
            row->insertCell(cell.get(), c);
        }
        table->insertRowData(row.get(), r);
    }
    // The creator depends on the smoothing flag at the time of the call, so it is asked for after
    // the flag is set.
    EXPECT_EQ(table->getProcessorCreator()->typeName(),
              base::core::String("engine::IndexedLookupTableAtomWithSmoothingProcessor"));
    const auto smoothing = build(*table);
    const auto& processor = dynamic_cast<engine::LookupTableAtomProcessor&>(*smoothing);
    EXPECT_EQ(processor.wrapMode(), 1);
    // Stops the test before data()[3] is read from a table that may be too short.
    ASSERT_EQ(processor.table().rows(), 2u);
    // Row 1, column 1 of a table with two columns stands at 1 * 2 + 1 = 3 and holds 10 * 1 + 1 =
    // 11.
    EXPECT_EQ(processor.table().data()[3], 11.0);

    // The same atom must now name the other creator, which shows that the choice is not fixed by
    // the first call.
    table->applyOutputSmoothing(false);
    EXPECT_EQ(table->getProcessorCreator()->typeName(),
              base::core::String("engine::IndexedLookupTableAtomProcessor"));
}

} // namespace
} // namespace model::test
