// The engine-facing base classes of the core module and the atoms, settings and users built on
// them: what each relationship kind does to its targets, the events the accessors fire, which
// members the application may not change.

#include "EngineTestModel.h"

#include "kavel_core/AudioPort.h"
#include "kavel_core/BounceOperation.h"
#include "kavel_core/BounceOptions.h"
#include "kavel_core/CyclicBufferAnalysisComponent.h"
#include "kavel_core/CyclicBufferType.h"
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/FilePreviewPlayer.h"
#include "kavel_core/IndexedValueAtom.h"
#include "kavel_core/IntObserverAtom.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/LoggedInUser.h"
#include "kavel_core/PerUserEngineSettings.h"

#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::KavelCoreModule;
using olvest::core::ModelObject;
using olvest::core::test::illegalState;

// Counts the relationship events that reach one object.
struct RelationshipEvents : olvest::core::ModelChangeListener
{
    // Each kind of event has its own counter, so a test can tell a list emptied in one go from
    // items removed one at a time.
    void oneToOneChanged(olvest::core::Relationship*, ModelObject*, bool) override { ++changed; }
    void itemInserted(olvest::core::Relationship*, ModelObject*, std::int32_t) override { ++inserted; }
    void itemRemoved(olvest::core::Relationship*, ModelObject*, std::int32_t, bool) override { ++removed; }
    void allItemsRemoved(olvest::core::Relationship*) override { ++cleared; }

    int changed = 0, inserted = 0, removed = 0, cleared = 0;
};

// Listens to owner for the life of the scope.
class Listening
{
public:
    // The listener is registered by raw pointer while events_ keeps it alive. owner is not
    // retained here, so it has to outlive this object; the tests get that by declaring the
    // Listening after the owner, which destroys it first.
    explicit Listening(ModelObject* owner) : owner_(owner), events_(new RelationshipEvents())
    {
        owner_->addModelChangeListener(events_.get());
    }
    // The destructor body runs before the members are destroyed, so the listener is unregistered
    // while events_ still holds it.
    ~Listening() { owner_->removeModelChangeListener(events_.get()); }
    RelationshipEvents* operator->() const { return events_.get(); }

private:
    ModelObject* owner_;
    SmartPtr<RelationshipEvents> events_;
};

// One relationship of a given kind: an owner and a target made fresh, and the generated accessors
// that put the target in and take it out again.
struct KindCase
{
    const char* relationship;
    // Both factories return a plain ModelObject so that owners and targets of different classes
    // fit in one table.
    std::function<SmartPtr<ModelObject>()> makeOwner, makeTarget;
    std::function<void(ModelObject*, ModelObject*)> put, takeOut;
    bool counted; // the owner holds a reference on the target
    bool linked;  // the target's parent link points at the owner's holder
};

// Owner and Target are named at the call, while Put and TakeOut are deduced from the lambdas.
// Wrapping them in std::function hides the concrete types, which lets one loop run the different
// relationships.
template <class Owner, class Target, class Put, class TakeOut>
KindCase kindCase(const char* relationship, Put put, TakeOut takeOut, bool counted, bool linked)
{
    // This is aggregate initialisation, so the values must stay in the order in which KindCase
    // declares its fields. Swapping counted and linked would still compile.
    return {relationship,
            [] { return SmartPtr<ModelObject>(Owner::newInstance().get()); },
            [] { return SmartPtr<ModelObject>(Target::newInstance().get()); },
            [put](ModelObject* owner, ModelObject* target) {
                // The cast is unchecked. It holds because the loop passes put only objects made by
                // the same case's makeOwner and makeTarget.
                put(static_cast<Owner*>(owner), static_cast<Target*>(target));
            },
            [takeOut](ModelObject* owner, ModelObject* target) {
                takeOut(static_cast<Owner*>(owner), static_cast<Target*>(target));
            },
            counted,
            linked};
}

// The engine's model is installed before each test makes its objects.
class EngineBases : public ::testing::Test
{
protected:
    EngineBases() { engineModel(); }
};

// Each case runs the same round trip: put the target in, check its reference count and parent
// link, take it out, and check that both are back where they started. The counted and linked flags
// carry the expected differences between the kinds.
TEST_F(EngineBases, relationshipKindsDecideOwnershipAndParentLinks)
{
    using namespace kvl::core;
    // The out_ports case takes its target out by clearing the list rather than removing the item,
    // so both ways of emptying an owning list are covered.
    const KindCase cases[] = {
        kindCase<IntObserverAtom, AudioPort>(
            "in_ports", [](auto* atom, auto* port) { atom->insertInPort(port, 0); },
            [](auto* atom, auto* port) { atom->removeInPort(port, 0); }, true, true),
        kindCase<IntObserverAtom, AudioPort>(
            "out_ports", [](auto* atom, auto* port) { atom->insertOutPort(port, 0); },
            [](auto* atom, auto*) { atom->clearOutPorts(); }, true, true),
        kindCase<PerUserEngineSettings, FilePreviewPlayer>(
            "file_preview_players",
            [](auto* settings, auto* player) { settings->insertFilePreviewPlayer(player, 0); },
            [](auto* settings, auto* player) { settings->removeFilePreviewPlayer(player, 0); }, true, true),
        // Weak: the mappings are owned elsewhere in the document.
        kindCase<IndexedValueAtom, DeviceModulationMapping>(
            "modulation_mappings",
            [](auto* atom, auto* mapping) { atom->insertModulationMapping(mapping, 0); },
            [](auto* atom, auto* mapping) { atom->removeModulationMapping(mapping, 0); }, false, false),
        // Shared: counted, but the options keep their own place in the tree.
        kindCase<BounceOperation, BounceOptions>(
            "bounce_options", [](auto* operation, auto* options) { operation->setBounceOptions(options); },
            [](auto* operation, auto*) { operation->setBounceOptions(nullptr); }, true, false),
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.relationship);
        SmartPtr<ModelObject> owner = c.makeOwner();
        SmartPtr<ModelObject> target = c.makeTarget();
        // The holder is fetched before the put, to be compared with the target's parent link
        // afterwards. The assertion that follows stops the test on a null holder, which would
        // otherwise match an unset link.
        const SmartPtr<olvest::core::Relationship> holder = owner->getRelationshipByName(c.relationship);
        ASSERT_TRUE(holder);
        Listening events(owner.get());
        // The count is taken as a baseline because the local SmartPtr already holds a reference;
        // the checks below then measure only what the relationship adds.
        const std::int32_t before = target->referenceCount();

        c.put(owner.get(), target.get());
        // An owning or shared relationship gives before + 1, and the weak modulation_mappings case
        // leaves the count at before.
        EXPECT_EQ(target->referenceCount(), before + (c.counted ? 1 : 0));
        EXPECT_EQ(target->getContainingRelationship(), c.linked ? holder.get() : nullptr);
        // Descent follows the parent link and not the reference count: bounce_options is counted,
        // yet its target is no descendant of the operation.
        EXPECT_EQ(target->isDescendantOf(owner.get()), c.linked);

        c.takeOut(owner.get(), target.get());
        EXPECT_EQ(target->referenceCount(), before);
        EXPECT_EQ(target->getContainingRelationship(), nullptr);
        // One event for the put and one for the take-out, whichever counters they land in:
        // in_ports gives inserted 1 and removed 1, out_ports gives inserted 1 and cleared 1, and
        // bounce_options gives changed 2.
        EXPECT_EQ(events->inserted + events->removed + events->cleared + events->changed, 2);
    }
}

TEST_F(EngineBases, accessorsFireNoEventWhenNothingChanges)
{
    auto settings = kvl::core::PerUserEngineSettings::newInstance();
    auto operation = kvl::core::BounceOperation::newInstance();
    auto options = kvl::core::BounceOptions::newInstance();
    auto atom = kvl::core::IntObserverAtom::newInstance();
    auto port = kvl::core::AudioPort::newInstance();
    // Each owner gets its own listener, so an event is attributed to the object it reached.
    Listening settingsEvents(settings.get()), operationEvents(operation.get()), atomEvents(atom.get());

    settings->clearFilePreviewPlayers();
    atom->clearInPorts();
    // Both lists are still empty here, and clearing an empty list fires nothing.
    EXPECT_EQ(settingsEvents->cleared + atomEvents->cleared, 0);
    atom->insertInPort(port.get(), 0);
    atom->clearOutPorts();
    EXPECT_EQ(atomEvents->cleared, 0) << "the out ports are a relationship of their own";
    // The index of an item that is not in the list equals the list's count. The port is only among
    // the in ports, so both sides are 0 here.
    EXPECT_EQ(atom->indexOfOutPort(port.get()), atom->outPortsCount());
    atom->clearInPorts();
    // Clearing a list that holds an item fires a single cleared event.
    EXPECT_EQ(atomEvents->cleared, 1);

    operation->setBounceOptions(options.get());
    operation->setBounceOptions(options.get());
    // The second call sets the target already held, so only the first of the two counts.
    EXPECT_EQ(operationEvents->changed, 1);
    EXPECT_EQ(operation->getBounceOptions(), options.get());
    // The application's change reaches the same setter through the definition.
    core().bounceOperationClass->bounceOptions->setTargetThroughObject(operation.get(), nullptr);
    // Replacing the options with null is a real change, so the count goes from 1 to 2.
    EXPECT_EQ(operationEvents->changed, 2);
    EXPECT_EQ(operation->getBounceOptions(), nullptr);
}

// Each change in the table must fail with an illegal-state message that names the attribute, and
// the fields read afterwards must still hold their initial values.
TEST_F(EngineBases, membersTheApplicationMayNotChangeAreRefused)
{
    auto buffer = kvl::core::CyclicBufferAnalysisComponent::newInstance();
    auto settings = kvl::core::PerUserEngineSettings::newInstance();
    auto user = kvl::core::LoggedInUser::newInstance();
    auto observer = kvl::core::IntObserverAtom::newInstance();
    const auto& bufferClass = *core().cyclicBufferAnalysisComponentClass;
    struct Case
    {
        const char* attribute;
        std::function<void()> change;
    };
    // buffer_size is tried by both routes because setValue is refused for it as well. For
    // buffer_type only the route through the object is refused; setValue succeeds at the end of
    // the test.
    const Case cases[] = {
        {"buffer_size", [&] { bufferClass.bufferSize->setValueThroughObject(buffer.get(), 1024); }},
        {"buffer_size", [&] { bufferClass.bufferSize->setValue(buffer.get(), 1024); }},
        {"buffer_type",
         [&] {
             // The same value is stored successfully further down, which shows that the refusal
             // depends on the route and not on the value.
             bufferClass.bufferType->setValueThroughObject(buffer.get(),
                                                           &kvl::core::CyclicBufferType::values[3]);
         }},
        {"user_name",
         [&] { core().perUserEngineSettingsClass->userName->setValueThroughObject(settings.get(), "x"); }},
        {"port", [&] { core().loggedInUserClass->port->setValueThroughObject(user.get(), 80); }},
        {"engine_analysis_helper",
         [&] {
             // Setting a null target is refused too, so the application cannot use it to detach
             // the helper.
             core().intObserverAtomClass->engineAnalysisHelper->setTargetThroughObject(observer.get(),
                                                                                       nullptr);
         }},
    };
    for (const Case& c : cases) {
        const std::string message = illegalState(c.change);
        EXPECT_NE(message.find(c.attribute), std::string::npos) << message;
        EXPECT_NE(message.find("Illegal state: "), std::string::npos) << message;
    }
    // Neither attempt to write 1024 reached the field: a refusal comes before anything is stored.
    EXPECT_EQ(buffer->getBufferSize(), 0);
    EXPECT_EQ(settings->getUserName().length(), 0);

    // The engine's own change of the buffer type is recorded and stored.
    olvest::core::test::RecordingChangeRecorder recorder;
    // The recorder is created only after the refused attempts, so the single record expected below
    // belongs to this change.
    bufferClass.bufferType->setValue(buffer.get(), &kvl::core::CyclicBufferType::values[3]);
    EXPECT_EQ(buffer->getBufferType(), &kvl::core::CyclicBufferType::values[3]);
    EXPECT_EQ(recorder.records.size(), 1u);
}

} // namespace
} // namespace model::test
