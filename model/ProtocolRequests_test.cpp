// The protocol's change requests and change reduction buffer over generated classes (the golden
// case with every member kind): a movable relationship's target moves by release and insert with
// id, and the generated operation stubs feed the buffer.

#include "base_things/BaseThingsModule.h"
#include "base_things/GadgetBox.h"
#include "base_things/GadgetThing.h"
#include "base_things/Level.h"

#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/ReleaseItemForMoveChangeRequest.h"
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
