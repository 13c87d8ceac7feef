// The protocol's change requests and change reduction buffer over generated classes (the golden
// case with every member kind): a movable relationship's target moves by release and insert with
// id, and the generated operation stubs feed the buffer.

#include "base_things/BaseThingsModule.h"
#include "base_things/GadgetBox.h"
#include "base_things/GadgetThing.h"
#include "base_things/Level.h"

#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DeleteItemChangeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "olvest/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"
#include "olvest_protocol/BoolProtocolValue.h"
#include "olvest_protocol/DoubleProtocolValue.h"
#include "olvest_protocol/EnumValueProtocolValue.h"
#include "olvest_protocol/PointerProtocolValue.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/testing/TestText.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"
#include "olvest/protocol/RequestApplication.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using olvest::core::test::text;
using test::base::GadgetBox;
using test::base::GadgetThing;

// A box 1 holding gadget 12 and, in its movable relationship, gadget 11, managed like a document.
struct Boxes : olvest::protocol::ClientOrServer
{
    Boxes()
    {
        olvest::protocol::ProtocolModel::instance();
        box->setObjectId(1);
        held->setObjectId(11);
        other->setObjectId(12);
        box->insertGadget(other.get(), 0);
        static_cast<olvest::core::OneToOneRelationshipDefinition*>(base->gadgetBoxClass->findMemberById(204))
            ->storeTarget(box.get(), held.get());
        manager->setRootOnThread(box.get(), &thread);
    }

    olvest::core::ModelObject* findObjectById(std::int32_t objectId) override
    {
        return manager->findObjectById(objectId);
    }
    const olvest::core::ReadOptions& getReadOptions() override { return olvest::core::defaultReadOptions(); }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return model.get(); }
    bool passesObjectsByReference(olvest::core::ModelObject*) override { return true; }

    SmartPtr<olvest::core::Model> model{new olvest::core::Model()};
    SmartPtr<test::base::BaseThingsModule> base{test::base::BaseThingsModule::install(model.get())};
    SmartPtr<GadgetBox> box = GadgetBox::newInstance();
    SmartPtr<GadgetThing> held = GadgetThing::newInstance();
    SmartPtr<GadgetThing> other = GadgetThing::newInstance();
    olvest::core::EventDrivenThread thread{"Object Manager", 1};
    SmartPtr<olvest::core::DefaultObjectManager> manager{new olvest::core::DefaultObjectManager()};
};

TEST(ProtocolOnGeneratedClasses, releaseForMoveThenInsertWithIdMovesTheTarget)
{
    Boxes boxes;
    auto release = olvest::protocol::ReleaseItemForMoveChangeRequest::newInstance();
    release->setObjectId(1);
    release->setPropertyId(204);
    auto insert = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
    insert->setObjectId(1);
    insert->setRelationshipId(200);
    insert->setInsertIndex(1);
    insert->setObjectIdToInsert(11);
    auto batch = olvest::protocol::CompositeRequest::create();
    batch->append(release.get());
    batch->append(insert.get());

    olvest::protocol::ApplyOutcome outcome;
    olvest::protocol::ApplyReceivedAction action(
        boxes, SmartPtr<olvest::core::ModelObject>(batch.get()),
        [&](const olvest::protocol::ApplyOutcome& result) { outcome = result; });
    action.setManager(boxes.manager.get());
    action.run();

    EXPECT_TRUE(outcome.applied) << text(outcome.failure);
    EXPECT_EQ(boxes.box->getMoving(), nullptr);
    ASSERT_EQ(boxes.box->gadgetsCount(), 2);
    EXPECT_EQ(boxes.box->gadgetAt(1), boxes.held.get());
    EXPECT_EQ(boxes.findObjectById(11), boxes.held.get());
}

// A received object applied as the engine's reader applies one: its outcome.
olvest::protocol::ApplyOutcome applied(Boxes& boxes, olvest::core::ModelObject* received)
{
    olvest::protocol::ApplyOutcome outcome;
    olvest::protocol::ApplyReceivedAction action(
        boxes, SmartPtr<olvest::core::ModelObject>(received),
        [&](const olvest::protocol::ApplyOutcome& result) { outcome = result; });
    action.setManager(boxes.manager.get());
    action.run();
    return outcome;
}

// The requests of one edit of box 1's gadgets (relationship 200, one to eight items): "-i" takes
// item i out (kept by id), "xi" deletes it, "+id@i" inserts the object with that id at i, "0"
// empties the list, "r" releases the movable member (204) for a move.
SmartPtr<olvest::core::ModelObject> gadgetsEdit(const std::vector<std::string>& steps)
{
    auto batch = olvest::protocol::CompositeRequest::create();
    for (const std::string& step : steps) {
        SmartPtr<olvest::protocol::ObjectChangeRequest> request;
        if (step[0] == '-' || step[0] == 'x') {
            SmartPtr<olvest::protocol::RemoveItemChangeRequest> out;
            if (step[0] == 'x')
                out = olvest::protocol::DeleteItemChangeRequest::newInstance();
            else
                out = olvest::protocol::RemoveItemChangeRequest::newInstance();
            out->setRelationshipId(200);
            out->setIndexToRemove(std::stoi(step.substr(1)));
            request = out;
        } else if (step[0] == '+') {
            auto insert = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
            insert->setRelationshipId(200);
            insert->setObjectIdToInsert(std::stoi(step.substr(1)));
            insert->setInsertIndex(std::stoi(step.substr(step.find('@') + 1)));
            request = insert;
        } else if (step == "0") {
            auto empty = olvest::protocol::RemoveAllItemsChangeRequest::newInstance();
            empty->setRelationshipId(200);
            request = empty;
        } else {
            auto release = olvest::protocol::ReleaseItemForMoveChangeRequest::newInstance();
            release->setPropertyId(204);
            request = release;
        }
        request->setObjectId(1);
        batch->append(request.get());
    }
    if (batch->requestsCount() == 1)
        return SmartPtr<olvest::core::ModelObject>(batch->requestAt(0));
    return SmartPtr<olvest::core::ModelObject>(batch.get());
}

// A list of bounded length is judged by the length a received object leaves it at: within one
// composite request a remove and an insert with id move an item, and a remove-all followed by
// inserts refills the list. One that would leave it outside its bounds is refused with the count
// before any of it is applied.
TEST(ProtocolOnGeneratedClasses, aBoundedListIsJudgedOnceTheWholeRequestIsApplied)
{
    const struct
    {
        std::vector<std::string> steps;
        std::vector<std::int32_t> gadgets; // the ids in box 1's list afterwards
        std::int32_t held;                 // the id the movable member holds afterwards (0: none)
        std::string refusal;               // the start of the failure; empty when applied
    } cases[] = {
        {{"r", "+11@1", "-0", "+12@1"}, {11, 12}, 0, ""},
        {{"r", "+11@0", "-1", "+12@0"}, {12, 11}, 0, ""},
        {{"-0", "+12@0"}, {12}, 11, ""},
        {{"r", "0", "+11@0"}, {11}, 0, ""},
        {{"-0"},
         {12},
         11,
         "Invalid number of objects (0) found in one to many relationship gadgets in class "},
        {{"x0"}, {12}, 11, "Invalid number of objects (0) found in one to many relationship gadgets"},
        {{"0"}, {12}, 11, "Invalid number of objects (0) found in one to many relationship gadgets"},
        {{"r", "-0", "+11@0", "-0"}, {12}, 11, "Invalid number of objects (0) found"},
        // Within the bounds at the end, a later element failing: what came before it stays.
        {{"-0", "+99@0"}, {}, 11, "Illegal state: No object with id 99 found to insert"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& step : c.steps)
            name += step + " ";
        SCOPED_TRACE(name);
        Boxes boxes;
        const olvest::protocol::ApplyOutcome outcome = applied(boxes, gadgetsEdit(c.steps).get());
        EXPECT_EQ(outcome.applied, c.refusal.empty());
        EXPECT_NE(text(outcome.failure).find(c.refusal), std::string::npos) << text(outcome.failure);
        std::vector<std::int32_t> gadgets;
        for (std::int32_t i = 0; i < boxes.box->gadgetsCount(); ++i)
            gadgets.push_back(boxes.box->gadgetAt(i)->getObjectId());
        EXPECT_EQ(gadgets, c.gadgets);
        EXPECT_EQ(boxes.box->getMoving() ? boxes.box->getMoving()->getObjectId() : 0, c.held);
    }
}

olvest::core::ChangeRecorder* current = nullptr;

TEST(ProtocolOnGeneratedClasses, generatedOperationStubsFeedTheBuffer)
{
    Boxes boxes;
    auto buffer = base::core::makeCounted<olvest::protocol::ProtocolReductionBuffer>();
    olvest::protocol::ReductionBufferRecorder recorder(*buffer, boxes);
    current = &recorder;
    olvest::core::ChangeRecorder::setFinder([](olvest::core::ModelObject*) { return current; });

    // ping is reducible and is sent before stop, which names it; a later ping waits for the flush.
    // (The generated class definitions do not link stop to ping yet: linked here as they will be.)
    auto* ping =
        static_cast<olvest::core::OperationDefinition*>(boxes.base->gadgetBoxClass->findMemberById(205));
    static_cast<olvest::core::OperationDefinition*>(boxes.base->gadgetBoxClass->findMemberById(206))
        ->setOperationToSendFirst(ping);
    boxes.box->ping(0.5, nullptr, &test::base::Level::values[0], true);
    boxes.box->ping(0.25, boxes.held.get(), &test::base::Level::values[1], false);
    boxes.box->stop();
    boxes.box->ping(1.0, nullptr, &test::base::Level::values[2], true);
    auto flushed = buffer->flush();
    olvest::core::ChangeRecorder::setFinder(nullptr);

    auto* batch = dynamic_cast<olvest::protocol::CompositeRequest*>(flushed.get());
    ASSERT_NE(batch, nullptr);
    std::vector<std::string> classes;
    for (std::int32_t i = 0; i < batch->requestsCount(); ++i)
        classes.push_back(text(batch->requestAt(i)->getDefinition()->getName()));
    EXPECT_EQ(classes, (std::vector<std::string>{"invoke_operation_request", "invoke_operation_request",
                                                 "invoke_operation_request"}));

    auto* first = static_cast<olvest::protocol::InvokeOperationRequest*>(batch->requestAt(0));
    EXPECT_EQ(first->getOperationId(), 205);
    ASSERT_EQ(first->argumentCount(), 4);
    EXPECT_EQ(static_cast<olvest::protocol::DoubleProtocolValue*>(first->argumentAt(0))->getValue(), 0.25);
    EXPECT_EQ(static_cast<olvest::protocol::PointerProtocolValue*>(first->argumentAt(1))->getPointerId(), 11);
    auto* mode = static_cast<olvest::protocol::EnumValueProtocolValue*>(first->argumentAt(2));
    EXPECT_EQ(text(mode->getEnumName()), "base_things.level");
    EXPECT_EQ(mode->getEnumValueId(), test::base::Level::values[1].getValueId());
    EXPECT_FALSE(static_cast<olvest::protocol::BoolProtocolValue*>(first->argumentAt(3))->getValue());
    EXPECT_EQ(static_cast<olvest::protocol::InvokeOperationRequest*>(batch->requestAt(1))->getOperationId(),
              206);
    EXPECT_EQ(static_cast<olvest::protocol::DoubleProtocolValue*>(
                  static_cast<olvest::protocol::InvokeOperationRequest*>(batch->requestAt(2))->argumentAt(0))
                  ->getValue(),
              1.0);
}

} // namespace
