// The generator's output for the golden case with every member kind, at run time: the modules
// install, member lists come out in definition order with re-declarations in place, and the
// templates behind each kind do what the pattern says.

#include "base_things/BaseThingsModule.h"
#include "base_things/GadgetBox.h"
#include "base_things/GadgetThing.h"
#include "base_things/Level.h"
#include "more_things/MoreThingsModule.h"
#include "more_things/SpecialBox.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using olvest::core::test::text;

struct Installed
{
    Installed()
        : model(new olvest::core::Model()), base(test::base::BaseThingsModule::install(model.get())),
          more(test::more::MoreThingsModule::install(model.get()))
    {
    }
    SmartPtr<olvest::core::Model> model;
    SmartPtr<test::base::BaseThingsModule> base;
    SmartPtr<test::more::MoreThingsModule> more;
};

// A class's fields are declared widest first, so they need no padding between them: the class is
// no larger than its base and its own fields, rounded up to its alignment.
struct GadgetThingFields : test::base::GadgetThingBase
{
    static constexpr std::size_t size =
        sizeof(label_) + sizeof(note_) + sizeof(big_) + sizeof(gain_) + sizeof(level_) + sizeof(samples_) +
        sizeof(order_) + sizeof(whole_) + sizeof(ratio_) + sizeof(wide_) + sizeof(count_) + sizeof(on_) +
        sizeof(key_) + sizeof(hidden_) + sizeof(done_) + sizeof(marks_) + sizeof(tally_);
};
constexpr std::size_t roundUp(std::size_t size, std::size_t alignment)
{
    return (size + alignment - 1) / alignment * alignment;
}
static_assert(sizeof(test::base::GadgetThingBase) <=
              roundUp(sizeof(test::base::EngineObject) + GadgetThingFields::size,
                      alignof(test::base::GadgetThingBase)));

std::vector<std::string> names(const olvest::core::ClassDefinition* definition)
{
    std::vector<std::string> out;
    for (const auto& member : definition->getMembers())
        out.push_back(text(member->getName()));
    return out;
}

TEST(GeneratedKinds, memberListsInDefinitionOrderWithReDeclarationsInPlace)
{
    Installed installed;
    auto* box = installed.more->specialBoxClass.get();
    EXPECT_EQ(names(box), (std::vector<std::string>{"managed_object_ID", "gadgets", "children", "first",
                                                    "keeper", "moving", "reported", "leaders", "ping", "stop",
                                                    "reset", "ask", "shade", "tint", "level", "spares"}));
    // The re-declared "first" is the subclass's definition, with its own flags, in the inherited place.
    auto* first = static_cast<olvest::core::OneToOneRelationshipDefinition*>(box->findMemberById(202));
    EXPECT_EQ(first->getFlags(), 1);
    EXPECT_EQ(installed.base->gadgetBoxClass->findMemberById(202)->getDeclaringClass(),
              installed.base->gadgetBoxClass.get());
    EXPECT_EQ(box->getSuperclass(), installed.base->gadgetBoxClass.get());
    EXPECT_EQ(box->getSubclasses().size(), 0u);
    ASSERT_EQ(installed.base->gadgetBoxClass->getSubclasses().size(), 1u);

    auto* ping = static_cast<olvest::core::OperationDefinition*>(box->findMemberById(205));
    std::vector<std::string> params;
    for (const auto& p : ping->getParameters()) {
        // An enumeration parameter names its enumeration (whose type the framework does not give).
        auto* typed = dynamic_cast<olvest::core::TypedParameter*>(p.get());
        params.push_back(text(p->getName()) + ":" +
                         text(typed ? typed->getTypeDefinition()->getName() : p->getType()->toString()));
    }
    EXPECT_EQ(params, (std::vector<std::string>{"value:double", "who:gadget", "mode:level", "flag:bool"}));

    // A subclass's instance has the holders of the inherited relationships bound too.
    SmartPtr<test::more::SpecialBox> special = test::more::SpecialBox::newInstance();
    for (const char* name : {"gadgets", "first", "spares"}) {
        SmartPtr<olvest::core::Relationship> holder = special->getRelationshipByName(name);
        ASSERT_TRUE(holder) << name;
        EXPECT_EQ(holder->getOwner(), special.get()) << name;
    }
    EXPECT_EQ(special->getRelationshipByName("first")->getDefinition(), first)
        << "the re-declared definition";
}

TEST(GeneratedKinds, definitionsAnswerTheirFacts)
{
    Installed installed;
    auto* gadget = installed.base->gadgetThingClass.get();
    auto* count = static_cast<olvest::core::Int32AttributeDefinition*>(gadget->findMemberById(102));
    EXPECT_EQ(count->getDefaultValue()->doubleValue(), 2.0);
    EXPECT_EQ(count->getMinimum()->doubleValue(), 2.0);
    auto* level = static_cast<olvest::core::EnumAttributeDefinition*>(gadget->findMemberById(109));
    EXPECT_EQ(text(level->getDefaultValue()->getName()), "high");
    EXPECT_EQ(level->getEnumDefinition(), installed.base->levelDefinition.get());
    auto* order = gadget->findMemberById(112);
    EXPECT_EQ(static_cast<olvest::core::PropertyDefinition*>(order)->getFlags(), 0); // flags_answer=0
    auto* gain = static_cast<olvest::core::DoubleAttributeDefinition*>(gadget->findMemberById(107));
    EXPECT_FALSE(gain->isReducible());
    EXPECT_TRUE(gain->isChangeable());
    EXPECT_FALSE(
        static_cast<olvest::core::AttributeDefinition*>(gadget->findMemberById(111))->isChangeable());
    EXPECT_FALSE(
        static_cast<olvest::core::AttributeDefinition*>(gadget->findMemberById(113))->isChangeable());
}

TEST(GeneratedKinds, applyHooksStoreOnlyChangedValues)
{
    Installed installed;
    SmartPtr<test::base::GadgetThing> gadget = test::base::GadgetThing::newInstance();
    gadget->applyRatio(0.5f);
    gadget->applyRatio(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(gadget->getRatio(), 0.5f);
    gadget->applyOn(true);
    EXPECT_TRUE(gadget->getOn());
    gadget->applyLevel(&test::base::Level::values[2]);
    EXPECT_EQ(text(gadget->getLevel()->getName()), "middle");
    // Through the definition, as the application's changes arrive.
    auto* count = static_cast<olvest::core::Int32AttributeDefinition*>(
        installed.base->gadgetThingClass->findMemberById(102));
    count->setValueThroughObject(gadget.get(), 17);
    EXPECT_EQ(gadget->getCount(), 17);
}

TEST(GeneratedKinds, relationshipsKeepOwnershipAndOrder)
{
    Installed installed;
    SmartPtr<test::base::GadgetBox> box = test::base::GadgetBox::newInstance();
    SmartPtr<test::base::GadgetThing> a = test::base::GadgetThing::newInstance();
    SmartPtr<test::base::GadgetThing> b = test::base::GadgetThing::newInstance();
    box->insertGadget(a.get(), 0);
    box->insertGadget(b.get(), 0);
    EXPECT_EQ(box->gadgetsCount(), 2);
    EXPECT_EQ(box->gadgetAt(0), b.get());
    EXPECT_EQ(box->indexOfGadget(a.get()), 1);
    EXPECT_EQ(box->indexOfGadget(nullptr), 2);
    EXPECT_NE(a->getContainingRelationship(), nullptr);
    box->removeGadget(nullptr, 0);
    EXPECT_EQ(box->gadgetAt(0), a.get());
    EXPECT_EQ(b->getContainingRelationship(), nullptr);
    box->clearGadgets();
    box->clearGadgets(); // nothing to clear: no event
    EXPECT_EQ(box->gadgetsCount(), 0);

    box->setFirst(a.get());
    EXPECT_EQ(box->getFirst(), a.get());
    auto* moving = static_cast<olvest::core::MovableOneToOneRelationshipDefinition*>(
        installed.base->gadgetBoxClass->findMemberById(204));
    moving->setTargetRaw(box.get(), b.get());
    EXPECT_EQ(box->getMoving(), b.get());
    moving->releaseTargetForMove(box.get());
    EXPECT_EQ(box->getMoving(), nullptr);
}

// A subclass with relationships of its own still binds those it inherits.
TEST(GeneratedKinds, aSubclassBindsItsInheritedRelationshipsToo)
{
    Installed installed;
    SmartPtr<test::more::SpecialBox> box = test::more::SpecialBox::newInstance();
    SmartPtr<test::base::GadgetThing> kept = test::base::GadgetThing::newInstance();
    SmartPtr<test::base::GadgetThing> spare = test::base::GadgetThing::newInstance();
    box->insertGadget(kept.get(), 0);
    box->insertSpare(spare.get(), 0);
    EXPECT_EQ(box->gadgetAt(0), kept.get());
    EXPECT_EQ(box->spareAt(0), spare.get());
    EXPECT_NE(kept->getContainingRelationship(), nullptr);
    EXPECT_NE(kept->getContainingRelationship(), spare->getContainingRelationship());
}

TEST(GeneratedKinds, operationsOfTheApplicationAreNotImplementedUntilWrittenByHand)
{
    Installed installed;
    SmartPtr<test::base::GadgetBox> box = test::base::GadgetBox::newInstance();
    SmartPtr<test::base::GadgetThing> gadget = test::base::GadgetThing::newInstance();
    auto* reset =
        static_cast<olvest::core::OperationDefinition*>(installed.base->gadgetBoxClass->findMemberById(207));
    EXPECT_NE(olvest::core::test::illegalState([&] { reset->invoke(box.get(), {}); }), "");
    // The engine's call of an application operation goes to the document's recorder: a
    // synchronous one to be sent at once and waited for, the others to be queued.
    olvest::core::test::RecordingChangeRecorder recorder;
    box->ping(0.5, nullptr, &test::base::Level::values[0], true);
    box->stop();
    box->ask(gadget.get());
    EXPECT_EQ(recorder.records, (std::vector<std::string>{"ping called with 4", "stop called with 0",
                                                          "ask waited for with 1"}));
    // Invoking such an operation's definition unpacks the arguments, of every kind, into the stub.
    const auto* boxClass = installed.base->gadgetBoxClass.get();
    boxClass->ping->invoke(box.get(),
                           {olvest::core::boxArgument(0.25), SmartPtr<base::core::Object>(gadget.get()),
                            SmartPtr<base::core::Object>(&test::base::Level::values[1]),
                            olvest::core::boxArgument(false)});
    boxClass->ask->invoke(box.get(), {SmartPtr<base::core::Object>(gadget.get())});
    EXPECT_EQ(recorder.records.size(), 5u);
    EXPECT_EQ(recorder.records[3], "ping called with 4");
    EXPECT_EQ(recorder.records[4], "ask waited for with 1");
    EXPECT_EQ(recorder.definitions[3], boxClass->ping.get());
    // "stop" sends a pending "ping" first: set once the class's members all exist.
    EXPECT_EQ(boxClass->stop->getOperationToSendFirst(), boxClass->ping.get());
    EXPECT_EQ(boxClass->ping->getOperationToSendFirst(), nullptr);
}

// A read-only attribute with a recorded setter: the definition refuses the engine's change, the
// setter records it all the same and stores it (an array: records only); a value too wide for a
// narrow field is refused before anything is recorded.
TEST(GeneratedKinds, recordedSettersOfReadOnlyAttributesRecordPastTheRefusal)
{
    Installed installed;
    olvest::core::test::RecordingChangeRecorder recorder;
    SmartPtr<test::base::GadgetThing> gadget = test::base::GadgetThing::newInstance();
    const auto* gadgetClass = installed.base->gadgetThingClass.get();
    EXPECT_EQ(olvest::core::test::illegalState([&] { gadgetClass->done->setValue(gadget.get(), true); }),
              "Illegal state: The value of the done attribute cannot be changed");
    EXPECT_FALSE(gadget->getDone());

    gadget->setDone(true);
    gadget->setMarks({1, 2, 3});
    gadget->setTally(127);
    EXPECT_TRUE(gadget->getDone());
    EXPECT_TRUE(gadget->getMarks().empty()) << "an array's recorded change only records";
    EXPECT_EQ(gadget->getTally(), 127);
    EXPECT_EQ(recorder.records,
              (std::vector<std::string>{"done false -> true", "marks 0 items -> 3 items", "tally 0 -> 127"}));
    EXPECT_EQ(recorder.definitions.front(), gadgetClass->done.get());

    EXPECT_THROW(gadget->setTally(300), olvest::core::ValueOutOfRangeException);
    EXPECT_EQ(gadget->getTally(), 127);
    EXPECT_EQ(recorder.records.size(), 3u);
    // The application's values still reach the hooks.
    gadgetClass->marks->setValueThroughObject(gadget.get(), {4});
    EXPECT_EQ(gadget->getMarks(), (std::vector<std::int8_t>{4}));
}

} // namespace
