// Every request class applied to a document of the framework's test modules, as the client applies
// what it receives: each row checks what the request changes, and each failure row that it is
// reported and changes nothing.

#include "olvest/protocol/requests/BoolArrayValueChangeRequest.h"
#include "olvest/protocol/requests/BoolValueChangeRequest.h"
#include "olvest/protocol/requests/ByteArrayValueChangeRequest.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DeleteItemChangeRequest.h"
#include "olvest/protocol/requests/DoubleArrayValueChangeRequest.h"
#include "olvest/protocol/requests/DoubleValueChangeRequest.h"
#include "olvest/protocol/requests/EnumValueChangeRequest.h"
#include "olvest/protocol/requests/ErrorValue.h"
#include "olvest/protocol/requests/FloatArrayValueChangeRequest.h"
#include "olvest/protocol/requests/FloatValueChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/Int16ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int32ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"
#include "olvest/protocol/requests/Int64ArrayValueChangeRequest.h"
#include "olvest/protocol/requests/Int64ValueChangeRequest.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest/protocol/requests/OneToManyRelationshipChangeRequest.h"
#include "olvest/protocol/requests/PropertyValueChangeRequest.h"
#include "olvest/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "olvest/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToObjectChangeRequest.h"
#include "olvest/protocol/requests/StringArrayValueChangeRequest.h"
#include "olvest/protocol/requests/StringValueChangeRequest.h"
#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"
#include "olvest/protocol/requests/UUIDValueChangeRequest.h"
#include "olvest/protocol/requests/UserAddedEvent.h"
#include "olvest/protocol/requests/UserRemovedEvent.h"
#include "olvest_protocol/DoubleProtocolValue.h"
#include "olvest_protocol/Int32ProtocolValue.h"
#include "olvest_protocol/ListProtocolValue.h"
#include "olvest_protocol/PointerProtocolValue.h"
#include "olvest_protocol/SyncDoubleValueChangeRequest.h"
#include "olvest_protocol/UserInfo.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/RequestApplication.h"

#include "base/core/Double.h"
#include "base/core/Int32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace olvest::protocol {
namespace {

using base::core::SmartPtr;
using core::test::Node;
using core::test::text;

// The document: root 1 holds items 2 and 3 and no child; 2 holds item 4 and child 6. Beside the
// tree, the endpoint knows an every-kind object 5 and a studio track 30.
class Document : public ClientOrServer
{
public:
    Document()
    {
        // Called for its effect alone: the protocol's model has to be in place before a row
        // creates its first request.
        ProtocolModel::instance();
        root = node(1, "root");
        // Only the first element spells out the pair type; the others take it over. The map keeps
        // a counted reference to each node, so a check can still look at a node after a request
        // has taken it out of the tree or deleted it.
        for (auto [id, label] : {std::pair{2, "two"}, {3, "three"}, {4, "four"}, {6, "six"}})
            nodes[id] = node(id, label);
        root->insertItem(nodes[2].get(), 0);
        root->insertItem(nodes[3].get(), 1);
        nodes[2]->insertItem(nodes[4].get(), 0);
        nodes[2]->setChild(nodes[6].get());
        // These two get ids but never join the tree, so the manager does not know them and
        // findObjectById() has to answer for them.
        kinds->setObjectId(5);
        track->setObjectId(30);
        // Comes last, when the tree is complete and every node in it has its id, because the
        // manager is to find each of them by that id.
        manager->setRootOnThread(root.get(), &thread);
    }

    // Requests reach their targets through this lookup. Ids 5 and 30 are answered here, and
    // everything else goes to the manager, which gives null for an id it does not know or has
    // forgotten.
    core::ModelObject* findObjectById(std::int32_t objectId) override
    {
        if (objectId == 5)
            return kinds.get();
        if (objectId == 30)
            return track.get();
        return manager->findObjectById(objectId);
    }
    // Objects that arrive inside a request are read with all properties, matching the options
    // freshData() and freshText() write with. Rows below look such an object up by the id 20 it
    // was written with.
    const core::ReadOptions& getReadOptions() override { return core::allPropertiesReadOptions(); }
    const core::WriteOptions& getWriteOptions() override { return core::defaultWriteOptions(); }
    core::Model* getModel() override { return test.model.get(); }
    bool passesObjectsByReference(core::ModelObject*) override { return true; }
    // A null reply is stored like any other, so the length of the list tells how often a reply was
    // delivered even when there was no value.
    void storeSyncReply(SmartPtr<base::core::Object> reply) override
    {
        replies.push_back(reply);
        answered = true;
    }
    // Arrivals are logged by name and departures as a minus sign and the id, both in one list, so
    // their order can be checked too.
    void addUser(const UserAddedEvent& event) override
    {
        users.push_back(text(event.getUserInfo()->getUserName()));
    }
    void removeUser(const UserRemovedEvent& event) override
    {
        users.push_back("-" + std::to_string(event.getUserId()));
    }

    // Applies request as one change transaction, as the client's reader has it applied.
    ApplyOutcome apply(Request* request)
    {
        // Declared before the action because the action's callback writes to it by reference.
        // Locals are destroyed in reverse order, and an action that was not run calls back as late
        // as its destruction.
        ApplyOutcome outcome;
        // The action takes a counted reference of its own to the request. Callers mostly pass the
        // raw pointer of a temporary SmartPtr, which lives until the end of the full expression
        // and so through the whole call.
        ApplyReceivedAction action(*this, SmartPtr<core::ModelObject>(request),
                                   [&](const ApplyOutcome& result) { outcome = result; });
        // The manager is set by hand because the action is run directly on the calling thread and
        // not queued. The result is therefore there when this method returns.
        action.setManager(manager.get());
        action.run();
        return outcome;
    }

    // Everything a request can change, as text.
    std::string snapshot() const
    {
        // Covers what is reachable from the root, the every-kind object, and the two numbers of
        // the track that the operation rows could change. A node that has left the tree no longer
        // appears, which itself changes the text.
        const core::WriteOptions& all = core::allPropertiesWriteOptions();
        return text(json_io::writeObjectToText(root.get(), all)) +
               text(json_io::writeObjectToText(kinds.get(), all)) + std::to_string(track->volume) + "/" +
               std::to_string(track->volumeRamp);
    }

    // Gives the node its id and label and nothing more: it belongs to no owner, and the manager
    // learns of it only when it enters the tree.
    SmartPtr<Node> node(std::int32_t id, const char* label) const
    {
        SmartPtr<Node> object = test.newNode();
        object->setObjectId(id);
        object->label = label;
        return object;
    }
    // Lists the direct items in their order, so a comparison checks positions as well as
    // membership. A child held by the one-to-one relationship is not included.
    std::vector<std::string> labels(Node* owner) const
    {
        std::vector<std::string> out;
        for (const auto& item : owner->items)
            out.push_back(text(item->label));
        return out;
    }

    // Members are initialised in the order they are declared, and the initialisers of kinds and
    // track below call test and studio. Both must therefore stay above them.
    core::test::TestModel test;
    core::studio::Studio studio;
    SmartPtr<Node> root;
    std::map<std::int32_t, SmartPtr<Node>> nodes;
    SmartPtr<core::test::EveryKind> kinds = test.newEveryKind();
    SmartPtr<core::studio::Track> track = studio.track("track");
    // The manager is given this thread's address, so the thread is declared first. Destruction
    // runs in reverse, and this object's reference to the manager goes before the thread does.
    core::EventDrivenThread thread{"Object Manager", 1};
    SmartPtr<core::DefaultObjectManager> manager{new core::DefaultObjectManager()};
    std::vector<SmartPtr<base::core::Object>> replies;
    bool answered = false;
    std::vector<std::string> users;
};

// Returns the request in its own type R so that the caller can still set the fields only R has,
// such as the object data, before turning it into a plain Request. The ids are not checked here,
// which lets the failure rows name members that do not exist.
template <class R> SmartPtr<R> property(std::int32_t objectId, std::int32_t propertyId)
{
    SmartPtr<R> request = R::newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    return request;
}

// The same for one-to-many requests, which name their member through setRelationshipId() and so
// cannot share the helper above.
template <class R> SmartPtr<R> relationship(std::int32_t objectId, std::int32_t relationshipId)
{
    SmartPtr<R> request = R::newInstance();
    request->setObjectId(objectId);
    request->setRelationshipId(relationshipId);
    return request;
}

// Member 27 is the items relationship of a node. The index goes in unchecked, so the failure rows
// can use this helper for -1 and for an index past the end.
SmartPtr<Request> removeItem(std::int32_t objectId, std::int32_t index)
{
    auto request = relationship<RemoveItemChangeRequest>(objectId, 27);
    request->setIndexToRemove(index);
    // Wraps the raw pointer in a second SmartPtr of the base type. This relies on the count living
    // in the object itself: the first pointer is released on return, and the object survives
    // through the new one.
    return SmartPtr<Request>(request.get());
}

// The request carries only an id, so the object must already be known to the endpoint. An index
// equal to the number of items appends.
SmartPtr<Request> insertWithId(std::int32_t objectId, std::int32_t index, std::int32_t idToInsert)
{
    auto request = relationship<InsertItemWithIdChangeRequest>(objectId, 27);
    request->setInsertIndex(index);
    request->setObjectIdToInsert(idToInsert);
    return SmartPtr<Request>(request.get());
}

// The order of the list is the order of application, and several rows depend on it, for example to
// remove an object before it is put elsewhere. An empty list gives an empty batch.
SmartPtr<Request> batch(std::initializer_list<SmartPtr<Request>> requests)
{
    auto composite = CompositeRequest::create();
    for (const auto& request : requests)
        composite->append(request.get());
    return SmartPtr<Request>(composite.get());
}

// Each argument is inserted at the current count, that is at the end, so the arguments keep the
// order of the list. They are not compared with the operation's signature here, which leaves wrong
// counts and kinds to the code under test.
SmartPtr<Request> invoke(std::int32_t objectId, std::int32_t operationId,
                         std::vector<SmartPtr<ProtocolValue>> args)
{
    auto request = InvokeOperationRequest::newInstance();
    request->setObjectId(objectId);
    request->setOperationId(operationId);
    for (const auto& argument : args)
        request->insertArgument(argument.get(), request->argumentsCount());
    return SmartPtr<Request>(request.get());
}

// The caller names the protocol value class and the type of the field is deduced, so a plain
// literal can be passed.
template <class V> SmartPtr<ProtocolValue> holding(const auto& field)
{
    auto protocolValue = V::newInstance();
    protocolValue->setValue(field);
    return SmartPtr<ProtocolValue>(protocolValue.get());
}

// A node 20 labelled "fresh" in the compact binary encoding or as JSON-like text.
std::vector<std::int8_t> freshData(const Document& document)
{
    // The node is never inserted into the document. Since no object there has the id 20, whatever
    // is found under it after a request must have been read from these bytes.
    auto fresh = document.node(20, "fresh");
    std::vector<std::uint8_t> bytes;
    core::writeObjectToData(fresh.get(), bytes, core::CompactBinarySerializationFormat::instance(),
                            core::allPropertiesWriteOptions());
    // The request takes signed bytes, so each one is converted on copying: 200 becomes -56, with
    // the same eight bits.
    return {bytes.begin(), bytes.end()};
}

// The temporary node lives until the text has been written, since the full expression ends only
// then.
base::core::String freshText(const Document& document)
{
    return json_io::writeObjectToText(document.node(20, "fresh").get(), core::allPropertiesWriteOptions());
}

// Aims at object 5, which has one attribute for each value kind. Rows that need a node instead
// call create() themselves with another object id.
template <class R> SmartPtr<Request> value(std::int32_t member, const auto& v)
{
    return SmartPtr<Request>(R::create(5, member, v).get());
}

// The request is built by a function that receives the document, because some rows serialize a
// node made by it. The check receives the same document after the request has been applied.
struct Row
{
    const char* name;
    std::function<SmartPtr<Request>(Document&)> request;
    std::function<void(Document&)> check;
};

TEST(ChangeRequests, EachRequestChangesWhatItNamesAndNothingElse)
{
    // The bytes not listed are zero.
    const base::core::UUID uuid(base::core::UUID::Bytes{1, 2, 3});
    // The values are chosen to make exact comparison meaningful: 1 << 40 does not fit into 32
    // bits, so a truncated int64 would show, and 0.25 and 2.5 have exact binary forms. The
    // enumeration row sends the value id 3 and expects the attribute to point at the very object
    // blue.
    const Row rows[] = {
        {"bool", [](Document&) { return value<BoolValueChangeRequest>(60, true); },
         [](Document& d) { EXPECT_TRUE(d.kinds->flag); }},
        {"int32", [](Document&) { return value<Int32ValueChangeRequest>(61, -7); },
         [](Document& d) { EXPECT_EQ(d.kinds->count, -7); }},
        {"int64", [](Document&) { return value<Int64ValueChangeRequest>(62, std::int64_t{1} << 40); },
         [](Document& d) { EXPECT_EQ(d.kinds->total, std::int64_t{1} << 40); }},
        {"float", [](Document&) { return value<FloatValueChangeRequest>(63, 0.25f); },
         [](Document& d) { EXPECT_EQ(d.kinds->gain, 0.25f); }},
        {"double", [](Document&) { return value<DoubleValueChangeRequest>(64, 2.5); },
         [](Document& d) { EXPECT_EQ(d.kinds->level, 2.5); }},
        {"string", [](Document&) { return value<StringValueChangeRequest>(65, base::core::String("x")); },
         [](Document& d) { EXPECT_EQ(text(d.kinds->text), "x"); }},
        {"UUID", [&](Document&) { return value<UUIDValueChangeRequest>(66, uuid); },
         [&](Document& d) { EXPECT_EQ(d.kinds->id, uuid); }},
        {"enumeration",
         [](Document&) { return SmartPtr<Request>(EnumValueChangeRequest::create(5, 67, 3).get()); },
         [](Document& d) { EXPECT_EQ(d.kinds->colour, &core::test::blue); }},
        {"byte array",
         [](Document&) { return value<ByteArrayValueChangeRequest>(68, std::vector<std::int8_t>{-1}); },
         [](Document& d) { EXPECT_EQ(d.kinds->bytes, std::vector<std::int8_t>{-1}); }},
        {"int16 array",
         [](Document&) { return value<Int16ArrayValueChangeRequest>(69, std::vector<std::int16_t>{-2}); },
         [](Document& d) { EXPECT_EQ(d.kinds->shorts, std::vector<std::int16_t>{-2}); }},
        {"int32 array",
         [](Document&) { return value<Int32ArrayValueChangeRequest>(70, std::vector<std::int32_t>{3}); },
         [](Document& d) { EXPECT_EQ(d.kinds->ints, std::vector<std::int32_t>{3}); }},
        {"int64 array",
         [](Document&) { return value<Int64ArrayValueChangeRequest>(71, std::vector<std::int64_t>{4}); },
         [](Document& d) { EXPECT_EQ(d.kinds->longs, std::vector<std::int64_t>{4}); }},
        {"float array",
         [](Document&) { return value<FloatArrayValueChangeRequest>(72, std::vector<float>{5}); },
         [](Document& d) { EXPECT_EQ(d.kinds->floats, std::vector<float>{5}); }},
        {"double array",
         [](Document&) { return value<DoubleArrayValueChangeRequest>(73, std::vector<double>{6}); },
         [](Document& d) { EXPECT_EQ(d.kinds->doubles, std::vector<double>{6}); }},
        {"string array",
         [](Document&) {
             return value<StringArrayValueChangeRequest>(74, std::vector<base::core::String>{"s"});
         },
         [](Document& d) { EXPECT_EQ(d.kinds->texts.size(), 1u); }},
        {"bool array",
         [](Document&) { return value<BoolArrayValueChangeRequest>(75, std::vector<bool>{true}); },
         [](Document& d) { EXPECT_EQ(d.kinds->flags, std::vector<bool>{true}); }},
        {"sync double goes through the owner's apply operation",
         [](Document&) {
             // Aimed at member 23 of the root, a node, and not at object 5 like the other value
             // rows.
             auto request = property<SyncDoubleValueChangeRequest>(1, 23);
             request->setValue(0.75);
             return SmartPtr<Request>(request.get());
         },
         [](Document& d) { EXPECT_EQ(d.root->level, 0.75); }},
        {"the current value still reaches the apply operation",
         [](Document&) { return SmartPtr<Request>(Int32ValueChangeRequest::create(1, 20, 5).get()); },
         [](Document& d) { EXPECT_EQ(d.root->applyCalls, 1); }},
        {"pointer to null deletes the old target",
         [](Document&) { return SmartPtr<Request>(SetPointerValueToNullChangeRequest::create(2, 26).get()); },
         [](Document& d) {
             // The node itself still exists through the map of the document. What shows the
             // deletion is that its owner no longer points at it and that its id 6 is not found
             // any more.
             EXPECT_EQ(d.nodes[2]->child, nullptr);
             EXPECT_EQ(d.findObjectById(6), nullptr);
         }},
        {"remove, then pointer to the removed object",
         [](Document&) {
             // Index 1 of the root is node 3. It has to leave the items first, because an object
             // that another relationship still holds is refused, as the failure rows show for an
             // insert. Removal leaves it known by its id, which is what the second request relies
             // on.
             return batch({removeItem(1, 1),
                           SmartPtr<Request>(SetPointerValueToObjectChangeRequest::create(1, 26, 3).get())});
         },
         [](Document& d) {
             // Compares pointers, so it must be the same object 3 that was removed and not a copy
             // with the same label.
             EXPECT_EQ(d.root->child, d.nodes[3]);
             EXPECT_EQ(d.labels(d.root.get()), std::vector<std::string>{"two"});
         }},
        {"pointer from data",
         [](Document& d) {
             // The new object travels inside the request, so unlike the row before it needs no
             // object that the endpoint already knows.
             auto request = property<SetPointerValueFromDataChangeRequest>(1, 26);
             request->setObjectData(freshData(d));
             return SmartPtr<Request>(request.get());
         },
         [](Document& d) {
             ASSERT_TRUE(d.root->child);
             EXPECT_EQ(text(d.root->child->label), "fresh");
             // The object read from the data is also entered in the manager under the id it was
             // written with, so later requests can address it.
             EXPECT_EQ(d.findObjectById(20), d.root->child.get());
         }},
        {"pointer from JSON-like text",
         [](Document& d) {
             auto request = property<SetPointerValueFromJSONDataChangeRequest>(1, 26);
             request->setObjectData(freshText(d));
             return SmartPtr<Request>(request.get());
         },
         [](Document& d) {
             ASSERT_TRUE(d.root->child);
             EXPECT_EQ(text(d.root->child->label), "fresh");
         }},
        {"remove, then insert with id moves the object and keeps its id",
         [](Document&) {
             // The root holds 2 and 3, and removing index 1 leaves 2. Node 2 holds 4, and
             // inserting 3 at index 0 gives the order "three", "four".
             return batch({removeItem(1, 1), insertWithId(2, 0, 3)});
         },
         [](Document& d) {
             EXPECT_EQ(d.labels(d.root.get()), std::vector<std::string>{"two"});
             EXPECT_EQ(d.labels(d.nodes[2].get()), (std::vector<std::string>{"three", "four"}));
             // The move keeps the identity: id 3 still leads to the original object.
             EXPECT_EQ(d.findObjectById(3), d.nodes[3].get());
         }},
        {"insert from data, then change the new object",
         [](Document& d) {
             // The second request names id 20, which exists only once the first has been applied.
             // A batch must therefore look up each target when its turn comes and not for all of
             // them in advance.
             auto request = relationship<InsertItemFromDataChangeRequest>(2, 27);
             request->setInsertIndex(1);
             request->setObjectData(freshData(d));
             return batch({SmartPtr<Request>(request.get()),
                           SmartPtr<Request>(Int32ValueChangeRequest::create(20, 20, 42).get())});
         },
         [](Document& d) {
             EXPECT_EQ(d.labels(d.nodes[2].get()), (std::vector<std::string>{"four", "fresh"}));
             EXPECT_EQ(static_cast<Node*>(d.findObjectById(20))->count, 42);
         }},
        {"insert from JSON-like text",
         [](Document& d) {
             auto request = relationship<InsertItemFromJSONDataChangeRequest>(1, 27);
             request->setInsertIndex(0);
             request->setObjectData(freshText(d));
             return SmartPtr<Request>(request.get());
         },
         [](Document& d) {
             EXPECT_EQ(d.labels(d.root.get()), (std::vector<std::string>{"fresh", "two", "three"}));
         }},
        {"remove keeps the object known by its id", [](Document&) { return removeItem(1, 0); },
         [](Document& d) {
             // Node 2 has left the root and took its item 4 along. Although 4 can no longer be
             // reached from the root, it must still be found, or a later insert by id could not
             // bring the subtree back.
             EXPECT_EQ(d.labels(d.root.get()), std::vector<std::string>{"three"});
             EXPECT_EQ(d.findObjectById(4), d.nodes[4].get());
         }},
        {"delete forgets the object and its descendants",
         [](Document&) {
             // Takes the same index as the removal row before it, but ends differently: here the
             // ids of node 2 and of its item 4 are forgotten.
             auto request = relationship<DeleteItemChangeRequest>(1, 27);
             request->setIndexToRemove(0);
             return SmartPtr<Request>(request.get());
         },
         [](Document& d) {
             EXPECT_EQ(d.labels(d.root.get()), std::vector<std::string>{"three"});
             EXPECT_EQ(d.findObjectById(2), nullptr);
             EXPECT_EQ(d.findObjectById(4), nullptr);
         }},
        {"remove all",
         [](Document&) { return SmartPtr<Request>(relationship<RemoveAllItemsChangeRequest>(2, 27).get()); },
         [](Document& d) { EXPECT_TRUE(d.nodes[2]->items.empty()); }},
        {"invoke",
         [](Document&) {
             // The arguments are matched by position: the double is the volume and the int32 the
             // ramp. A failure row sends the same kinds in the opposite order.
             return invoke(30, 66, {holding<DoubleProtocolValue>(0.5), holding<Int32ProtocolValue>(10)});
         },
         [](Document& d) {
             EXPECT_EQ(d.track->volume, 0.5);
             EXPECT_EQ(d.track->volumeRamp, 10);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new document for each row, so no row sees the changes of another and their order does
        // not matter.
        Document document;
        ApplyOutcome outcome = document.apply(row.request(document).get());
        // A failure is printed with the report of the request, and the row's check still runs
        // afterwards.
        EXPECT_TRUE(outcome.applied) << text(outcome.failure);
        row.check(document);
    }
}

// A row without a message requires only that the request fails and leaves the document as it was.
// The other messages are prefixes, so a row can leave out the part that depends on the request or
// on the reader.
struct FailureRow
{
    const char* name;
    std::function<SmartPtr<Request>(Document&)> request;
    const char* message; // the start of the report's message line
};

TEST(ChangeRequests, FaultyRequestsAreReportedAndChangeNothing)
{
    // Any bytes as the data of a new child for the root, so a row can send data that is no object.
    auto bytes = [](std::vector<std::int8_t> data) {
        auto request = property<SetPointerValueFromDataChangeRequest>(1, 26);
        request->setObjectData(std::move(data));
        return SmartPtr<Request>(request.get());
    };
    // The reports form two families. "Unsupported operation" means that the target, member, index,
    // enumeration value or operation does not fit the document. "Illegal state" means that the
    // object to be stored cannot be read, found or held there. The root has two items, so a
    // removal accepts the indexes 0 to 1 and an insert 0 to 2, one more because it may append.
    const FailureRow rows[] = {
        {"1: unknown object",
         [](Document&) { return SmartPtr<Request>(Int32ValueChangeRequest::create(99, 20, 1).get()); },
         "Unsupported operation: No object with id 99 exists on the client. Change request: "},
        {"2: unknown property",
         [](Document&) { return SmartPtr<Request>(Int32ValueChangeRequest::create(1, 98, 1).get()); },
         "Unsupported operation: No member with id 98 exists on the client for an object of type "
         "test_module.node. Change request: "},
        {"2: unknown relationship",
         [](Document&) { return SmartPtr<Request>(relationship<RemoveAllItemsChangeRequest>(1, 98).get()); },
         "Unsupported operation: No member with id 98 exists on the client"},
        {"3: pointer to an unknown object",
         [](Document&) {
             return SmartPtr<Request>(SetPointerValueToObjectChangeRequest::create(1, 26, 97).get());
         },
         "Illegal state: Object with id 97 not found"},
        {"4: pointer from unreadable data",
         [&](Document&) {
             return bytes({1, 2, 3});
         },
         "Illegal state: Could not deserialize object from data sent by server: "},
        {"5: pointer from unreadable text",
         [](Document&) {
             auto request = property<SetPointerValueFromJSONDataChangeRequest>(1, 26);
             // An object that is opened and never closed, so the reader meets the end of the text
             // inside it.
             request->setObjectData("{");
             return SmartPtr<Request>(request.get());
         },
         "Illegal state: Could not deserialize object from data sent by server: "},
        {"6: insert an unknown id", [](Document&) { return insertWithId(1, 0, 96); },
         "Illegal state: No object with id 96 found to insert into 1-many relationship"},
        {"7: insert from unreadable data",
         [](Document&) {
             auto request = relationship<InsertItemFromDataChangeRequest>(1, 27);
             request->setObjectData({9});
             return SmartPtr<Request>(request.get());
         },
         "Illegal state: Could not deserialize object from data sent by server: "},
        {"8: insert from unreadable text",
         [](Document&) {
             auto request = relationship<InsertItemFromJSONDataChangeRequest>(1, 27);
             // Complete as a text, but a list stands where an object is expected.
             request->setObjectData("[]");
             return SmartPtr<Request>(request.get());
         },
         "Illegal state: Could not deserialize object from data sent by server: "},
        {"value of another kind",
         [](Document&) { return SmartPtr<Request>(DoubleValueChangeRequest::create(1, 20, 1).get()); },
         "Unsupported operation: Member with id 20 of an object of type test_module.node is not a double "
         "attribute"},
        {"value for a relationship",
         [](Document&) { return SmartPtr<Request>(Int32ValueChangeRequest::create(1, 27, 1).get()); },
         "Unsupported operation: Member with id 27 of an object of type test_module.node is not an int32 "
         "attribute"},
        {"pointer change of an attribute",
         [](Document&) { return SmartPtr<Request>(SetPointerValueToNullChangeRequest::create(1, 20).get()); },
         "Unsupported operation: Member with id 20 of an object of type test_module.node is not a "
         "one-to-one"},
        {"release of a relationship that does not move",
         [](Document&) { return SmartPtr<Request>(property<ReleaseItemForMoveChangeRequest>(2, 26).get()); },
         "Unsupported operation: Member with id 26 of an object of type test_module.node is not a movable"},
        {"one-to-many change of a one-to-one",
         [](Document&) { return SmartPtr<Request>(relationship<RemoveAllItemsChangeRequest>(1, 26).get()); },
         "Unsupported operation: Member with id 26 of an object of type test_module.node is not a "
         "one-to-many"},
        {"unknown enumeration value",
         [](Document&) { return SmartPtr<Request>(EnumValueChangeRequest::create(5, 67, 9).get()); },
         "Unsupported operation: No value with id 9 in the enumeration of attribute colour"},
        {"remove past the end", [](Document&) { return removeItem(1, 2); },
         "Unsupported operation: Index 2 is outside 0 to 1 of relationship items"},
        {"remove before the start", [](Document&) { return removeItem(1, -1); },
         "Unsupported operation: Index -1 is outside 0 to 1 of relationship items"},
        {"insert past the end", [](Document&) { return insertWithId(1, 3, 4); },
         "Unsupported operation: Index 3 is outside 0 to 2 of relationship items"},
        {"insert an object that another relationship holds", [](Document&) { return insertWithId(1, 0, 4); },
         "Illegal state: Object with id 4 is still held by another relationship"},
        {"insert the root into its child's items", [](Document&) { return insertWithId(2, 0, 1); },
         "Illegal state: Object with id 1 would hold itself: it is object 2 or one of its ancestors"},
        {"insert the root into its own items", [](Document&) { return insertWithId(1, 0, 1); },
         "Illegal state: Object with id 1 would hold itself: it is object 1 or one of its ancestors"},
        {"set the root as its grandchild's child",
         [](Document&) {
             // Node 6 is the child of 2, and 2 is an item of 1, so making 1 the child of 6 would
             // close the ring 1, 2, 6, 1. The search for ancestors must follow both kinds of
             // relationship to notice it.
             return SmartPtr<Request>(SetPointerValueToObjectChangeRequest::create(6, 26, 1).get());
         },
         "Illegal state: Object with id 1 would hold itself: it is object 6 or one of its ancestors"},
        {"insert an object of another class", [](Document&) { return insertWithId(1, 0, 5); },
         "Illegal state: Object with id 5 is of type test_module.every_kind, not test_module.node"},
        {"pointer to an object of another class",
         [](Document&) {
             // The id is known and the object exists, so only the comparison of its class with the
             // one the relationship holds can refuse it.
             return SmartPtr<Request>(SetPointerValueToObjectChangeRequest::create(1, 26, 30).get());
         },
         "Illegal state: Object with id 30 is of type studio.track, not test_module.node"},
        {"unknown operation", [](Document&) { return invoke(30, 99, {}); },
         "Unsupported operation: No operation with id 99 exists on the client for an object of type "
         "studio.track"},
        {"operation id of an attribute", [](Document&) { return invoke(1, 20, {}); },
         "Unsupported operation: No operation with id 20"},
        {"too few arguments", [](Document&) { return invoke(30, 66, {holding<DoubleProtocolValue>(0.5)}); },
         "Unsupported operation: Operation set_volume takes 2 arguments, not 1"},
        {"argument of a wrong kind",
         [](Document&) {
             // The count of two is right, so the refusal can only come from the kinds: an int32
             // stands where the operation takes its double.
             return invoke(30, 66, {holding<Int32ProtocolValue>(1), holding<DoubleProtocolValue>(0.5)});
         },
         "Unsupported operation: "},
        {"pointer argument to an unknown object",
         [](Document&) {
             // The id 95 belongs to no object. Even if the pointer could be resolved, the
             // operation takes a double in this place, so the row leaves open which of the two is
             // reported.
             auto pointer = PointerProtocolValue::newInstance();
             pointer->setPointerId(95);
             return invoke(30, 66, {SmartPtr<ProtocolValue>(pointer.get()), holding<Int32ProtocolValue>(1)});
         },
         nullptr},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        Document document;
        // Taken before the request is even built, so a change made while building it would also
        // show.
        const std::string before = document.snapshot();
        ApplyOutcome outcome = document.apply(row.request(document).get());
        EXPECT_FALSE(outcome.applied);
        const std::string report = text(outcome.failure);
        if (row.message) {
            // The newline in front requires the message to begin a line of the report, after at
            // least one other line. The same words in the middle of a line do not count.
            EXPECT_NE(report.find(std::string("\n") + row.message), std::string::npos) << report;
        }
        EXPECT_EQ(document.snapshot(), before);
    }
}

// The identity (member 14) keys the manager's id map and names the object in the peer's later
// requests: every kind of change request aimed at it is refused, whatever its value, and the
// object keeps its id and stays found by it. The rows are every concrete property and one-to-many
// request class of the protocol, the synchronous ones included.
TEST(ChangeRequests, NoRequestKindChangesTheIdentityMember)
{
    // The request classes are taken from the protocol's own module, so a class added there later
    // is covered without a change to this test.
    const core::ModuleDefinition& protocol = *ProtocolModel::instance()->getProtocolModule();
    const core::ClassDefinition* propertyClass = protocol.findClassByName("property_value_change_request");
    const core::ClassDefinition* relationshipClass =
        protocol.findClassByName("one_to_many_relationship_change_request");
    // The loop passes both classes to isSubclassOf(), so the test stops here if either name is not
    // found.
    ASSERT_TRUE(propertyClass && relationshipClass);
    // Collects the kinds that were really tried. The list at the end is compared with it, so a
    // loop that skipped everything could not pass.
    std::vector<std::string> kinds;
    for (const auto& requestClass : protocol.getClasses()) {
        const bool property = requestClass->isSubclassOf(propertyClass);
        // An abstract class has no instances to send. Requests outside the two families, such as
        // batches and invocations, name no member to change.
        if (requestClass->isAbstract() || !(property || requestClass->isSubclassOf(relationshipClass)))
            continue;
        const std::string kind = text(requestClass->getName());
        SCOPED_TRACE(kind);
        kinds.push_back(kind);
        Document document;
        SmartPtr<core::ModelObject> created = requestClass->createInstance();
        // A borrowed pointer: the instance is kept alive by created until the end of the pass.
        auto* request = dynamic_cast<Request*>(created.get());
        ASSERT_NE(request, nullptr);
        if (property) {
            // The static casts rely on the C++ classes deriving as the model says, which
            // isSubclassOf() has just decided. The two families differ in the setter that names
            // the member.
            static_cast<PropertyValueChangeRequest*>(request)->setObjectId(2);
            static_cast<PropertyValueChangeRequest*>(request)->setPropertyId(14);
        } else {
            static_cast<OneToManyRelationshipChangeRequest*>(request)->setObjectId(2);
            static_cast<OneToManyRelationshipChangeRequest*>(request)->setRelationshipId(14);
        }
        // Gives the int32 request a value that would do harm: node 2 would take over the id of
        // node 3. The other kinds keep the value they were created with.
        if (auto* int32 = dynamic_cast<Int32ValueChangeRequest*>(request))
            int32->setValue(3); // an id another object holds
        const std::string before = document.snapshot();
        ApplyOutcome outcome = document.apply(request);
        EXPECT_FALSE(outcome.applied);
        // The same message is required of every kind, even of arrays and one-to-many requests that
        // would not fit this member anyway. The identity must therefore be checked before the kind
        // of the member, or those would report a mismatch instead.
        EXPECT_NE(
            text(outcome.failure)
                .find("\nUnsupported operation: Member with id 14 of an object of type test_module.node "
                      "is its identity managed_object_ID, which only the client gives"),
            std::string::npos)
            << text(outcome.failure);
        EXPECT_EQ(document.snapshot(), before);
        // Looks at the identity from both ends: the id stored in the object, and the object found
        // under the id. Node 3 is checked too, because a changed id of 2 could have displaced it
        // in the map.
        EXPECT_EQ(document.nodes[2]->getObjectId(), 2);
        EXPECT_EQ(document.findObjectById(2), document.nodes[2].get());
        EXPECT_EQ(document.findObjectById(3), document.nodes[3].get());
    }
    // Typed values and their synchronous forms, pointers, inserts, removals and the move release.
    for (const char* kind :
         {"int32_value_change_request", "sync_int32_value_change_request", "int32_array_value_change_request",
          "set_pointer_value_to_object_change_request", "insert_item_with_id_change_request",
          "remove_all_items_change_request", "release_item_for_move_change_request"})
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << kind;

    // The connection goes on: the next request applies.
    Document document;
    // The refused request and the applied one go to the same object of the same document, so the
    // refusal must leave that object usable.
    EXPECT_FALSE(document.apply(Int32ValueChangeRequest::create(2, 14, 7).get()).applied);
    EXPECT_TRUE(document.apply(Int32ValueChangeRequest::create(2, 20, 7).get()).applied);
    EXPECT_EQ(document.nodes[2]->count, 7);
}

TEST(ChangeRequests, BatchesRepliesAndUsers)
{
    // All steps of this test share one document, so the lists of replies and users grow from step
    // to step and the counts below include the earlier entries.
    Document document;
    // A failing element ends the batch; the elements before it stay applied.
    auto nested = batch({SmartPtr<Request>(Int32ValueChangeRequest::create(1, 20, 11).get())});
    // The empty batch passes, the nested one sets the count to 11, the request for object 99
    // fails, and the one setting 12 is never reached.
    ApplyOutcome outcome = document.apply(
        batch({batch({}), nested, SmartPtr<Request>(Int32ValueChangeRequest::create(99, 20, 1).get()),
               SmartPtr<Request>(Int32ValueChangeRequest::create(1, 20, 12).get())})
            .get());
    EXPECT_FALSE(outcome.applied);
    // Not applied as a whole does not mean undone: the 11 stays, although the outcome reports
    // failure.
    EXPECT_EQ(document.root->count, 11);

    // A protocol value inside a batch answers the synchronous call; an error value empties the
    // reply. Neither kind of request is ever answered by the engine.
    auto reply = CompositeRequest::create();
    // A protocol value is itself a request, which is why it can be an element of a batch.
    reply->append(holding<Int32ProtocolValue>(7).get());
    EXPECT_TRUE(document.apply(reply.get()).applied);
    ASSERT_EQ(document.replies.size(), 1u);
    // The reply is not the protocol value but the number unwrapped from it, as a boxed Int32. The
    // cast depends on that.
    EXPECT_EQ(static_cast<base::core::Int32*>(document.replies[0].get())->value(), 7);
    EXPECT_TRUE(document.apply(ErrorValue::create().get()).applied);
    ASSERT_EQ(document.replies.size(), 2u);
    // The list has grown to two, so the error delivered a null and was not simply dropped. A
    // waiting caller can be released by it.
    EXPECT_EQ(document.replies[1], nullptr);

    auto added = UserAddedEvent::newInstance();
    auto info = UserInfo::newInstance();
    info->setUserName("ann");
    // The user info is stored through the relationship object in the event's class definition. The
    // event keeps it from here on, and addUser() reads the name back through it.
    static_cast<UserAddedEventClass*>(added->getDefinition())->userInfo->storeTarget(added.get(), info.get());
    auto removed = UserRemovedEvent::newInstance();
    removed->setUserId(3);
    EXPECT_TRUE(document.apply(added.get()).applied);
    EXPECT_TRUE(document.apply(removed.get()).applied);
    EXPECT_EQ(document.users, (std::vector<std::string>{"ann", "-3"}));

    // Whether a request is synchronous depends on its class and not on its content: these
    // instances have just been created and have no target yet.
    EXPECT_TRUE(SyncDoubleValueChangeRequest::newInstance()->isSync());
    EXPECT_TRUE(SyncInvokeOperationRequest::newInstance()->isSync());
    EXPECT_FALSE(DoubleValueChangeRequest::newInstance()->isSync());
    EXPECT_FALSE(CompositeRequest::create()->isSync());
}

// A batch or a list value that holds itself, directly or through a batch inside it, would apply
// itself without end and never be freed: the reader refuses it, in both encodings, with the
// relationship that closes the cycle. A request listed twice holds nothing of itself and passes.
TEST(ChangeRequests, BatchesThatHoldThemselvesAreRefusedAsTheyAreRead)
{
    ProtocolModel* model = ProtocolModel::instance();
    // The common base class of the objects is given as the expected root, so the class alone never
    // causes a refusal and one reader call serves batches and list values alike.
    const core::ClassDefinition* anyObject = model->getCoreModule()->getObjectClass();
    const auto outer = CompositeRequest::create();
    const auto inner = CompositeRequest::create();
    const auto list = ListProtocolValue::newInstance();
    const auto twice = CompositeRequest::create();
    const SmartPtr<Request> change(Int32ValueChangeRequest::create(1, 20, 11).get());
    // The same pointer twice gives two references to one request. This is sharing without a cycle,
    // and the reader must not confuse the two.
    twice->append(change.get());
    twice->append(change.get());
    // One text serves the direct and the indirect cycle, since in both a batch is the object read
    // and the requests relationship closes the ring.
    const std::string composite =
        "An object of class olvest_protocol.composite_request read for relationship "
        "requests in class olvest_protocol.composite_request holds the object that "
        "would hold it: a cycle of counted references.";
    // An empty refusal marks a graph that must be read without an error.
    const struct
    {
        const char* name;
        // Returns a borrowed pointer. The objects belong to the variables declared above, which
        // outlive the loop.
        std::function<core::ModelObject*()> make;
        std::string refusal;
    } cases[] = {
        {"a batch listing itself",
         [&] {
             // Both batch rows use the same outer object, so each clears it before wiring its own
             // cycle.
             outer->clearRequests();
             outer->append(outer.get());
             return outer.get();
         },
         composite},
        {"a batch listing a batch that lists the outer one",
         [&] {
             outer->clearRequests();
             inner->clearRequests();
             // Ends with outer holding inner and inner holding outer. Reading starts at outer, so
             // the cycle is complete only when the inner batch refers back to it.
             inner->append(outer.get());
             outer->append(inner.get());
             return outer.get();
         },
         composite},
        {"a list value holding itself",
         [&] {
             list->insertValue(list.get(), 0);
             return list.get();
         },
         "An object of class olvest_protocol.list_protocol_value read for relationship values in class "
         "olvest_protocol.list_protocol_value holds the object that would hold it: a cycle of counted "
         "references."},
        {"a request listed twice", [&] { return twice.get(); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core::ModelObject* made = c.make();
        std::vector<std::uint8_t> bytes;
        // Writing a cycle comes to an end because an object that has already begun is written as a
        // reference to its number and not once more in full.
        core::writeObjectToData(made, bytes, core::CompactBinarySerializationFormat::instance(),
                                core::defaultWriteOptions());
        const base::core::String text = json_io::writeObjectToText(made, core::defaultWriteOptions());
        // The cycles made here go, so that nothing of them outlives the test.
        outer->clearRequests();
        // Both encodings must have been written before this point, since clearing takes the cycle
        // apart. The object behind made stays alive through its variable and is still needed for
        // its class below.
        inner->clearRequests();
        list->clearValues();
        // Pass 0 reads the binary form and pass 1 the text, both written from the same graph.
        for (int form = 0; form < 2; ++form) {
            std::string refusal;
            try {
                SmartPtr<core::ModelObject> read =
                    form == 0
                        ? core::readObjectFromData(
                              *anyObject, bytes,
                              SmartPtr<const core::ReadOptions>(&core::defaultReadOptions()))
                        : json_io::readObjectFromText(text, *model, anyObject, core::defaultReadOptions());
                // Reached only when the read succeeds, which is right for the request listed
                // twice. For a cycle the refusal then stays empty and the checks below fail.
                EXPECT_EQ(read->getDefinition(), made->getDefinition());
            } catch (const io::SerializationException& error) {
                refusal = core::test::text(error.getMessage());
                // The text reader may wrap the refusal in an error of its own. If there is a
                // cause, its message is the one to compare.
                if (form == 1 && error.getCause())
                    refusal = core::test::text(error.getCause()->getMessage());
            }
            // Every string contains the empty one, so this check says nothing for the row that
            // must be read. The next one decides it: there must be a refusal exactly when one is
            // expected.
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << form << ": " << refusal;
            EXPECT_EQ(refusal.empty(), c.refusal.empty()) << form << ": " << refusal;
        }
    }
}

TEST(ChangeRequests, TextOfAValueChangeNamesObjectAndAttribute)
{
    ProtocolModel::instance();
    // What stands before the ids is left open; only the end of the text is fixed.
    const std::string form = text(Int32ValueChangeRequest::create(12, 34, 1)->toString());
    const std::string tail = "objectId = 12 attributeId = 34";
    // Stops the test when the text is too short: the unsigned subtraction below would wrap round,
    // and substr() would throw.
    ASSERT_GE(form.size(), tail.size());
    EXPECT_EQ(form.substr(form.size() - tail.size()), tail);
}

TEST(ChangeRequests, TheReleaseOfAReceivedObjectHappensOnEveryPath)
{
    Document document;
    // Counts the callbacks, since the caller releases the received object there. Missing one would
    // keep the object for ever, and a second would release it twice.
    int released = 0;
    {
        // Dropped unrun, as when the manager stops first.
        ApplyReceivedAction dropped(document, SmartPtr<core::ModelObject>(CompositeRequest::create().get()),
                                    [&](const ApplyOutcome& outcome) {
                                        // Called from the action's destructor at the end of the
                                        // block, as run() is never called. The outcome must then
                                        // say that nothing was applied.
                                        ++released;
                                        EXPECT_FALSE(outcome.applied);
                                    });
    }
    EXPECT_EQ(released, 1);
    // One request that fails and one that succeeds, so that both ways out of a change transaction
    // have been taken before the depth is checked.
    document.apply(Int32ValueChangeRequest::create(99, 20, 1).get());
    document.apply(Int32ValueChangeRequest::create(1, 20, 1).get());
    // A depth of 0 means that each transaction opened was closed again, the failed one included.
    // One left open would enclose all later changes.
    EXPECT_EQ(document.manager->getChangeDepth(), 0);
}

} // namespace
} // namespace olvest::protocol
