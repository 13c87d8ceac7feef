#include "programs/kavel-engine/testsupport/DocumentEdits.h"

#include "model/tests/EngineTestModel.h"
#include "model/tests/SyntheticDocument.h"

#include "olvest/client/ClientReadOptions.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/RequestApplication.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/DeleteItemChangeRequest.h"
#include "olvest/protocol/requests/DoubleValueChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace engine::testsupport {

using base::core::SmartPtr;
using base::core::String;
using olvest::core::ModelObject;
using olvest::core::OneToManyRelationshipDefinition;
using olvest::core::OneToOneRelationshipDefinition;
using olvest::core::RelationshipDefinition;

namespace {

bool within(ModelObject* object, const ModelObject* root)
{
    for (; object; object = object->getParent())
        if (object == root)
            return true;
    return false;
}

// Object data as the application writes a new object into a request: every property, the ids
// among them, and what the object refers to in the document outside its own tree as that object's
// id. An object of its own that a shared reference holds (outside every tree) has no id the engine
// can look up: it travels inline, as a copy.
class NewObjectWriteOptions : public olvest::core::WriteOptions
{
public:
    explicit NewObjectWriteOptions(const ModelObject* document)
        : WriteOptions(olvest::core::allPropertiesWriteOptions().getPropertyFilter()), document_(document)
    {
    }
    bool isObjectExternal(ModelObject* object, ModelObject* root) const override
    {
        return !within(object, root) && object->getRoot() == document_;
    }
    String getExternalReference(ModelObject* object, ModelObject*) const override
    {
        return String::fromUtf8(std::to_string(object->getObjectId()).c_str());
    }

private:
    const ModelObject* document_;
};

std::string text(const String& value)
{
    return value.toUtf8();
}

} // namespace

struct DocumentEdits::Copy : olvest::protocol::ClientOrServer
{
    Copy(const std::string& documentText, std::uint32_t seed) : random(seed)
    {
        olvest::protocol::ProtocolModel::instance();
        root = olvest::json_io::readObjectFromText(String::fromUtf8(documentText.c_str()),
                                                   model::test::engineModel(), nullptr,
                                                   olvest::core::allPropertiesReadOptions());
        for (ModelObject* object : model::test::graphObjects(root.get()))
            nextId = std::max(nextId, object->getObjectId() + 1);
        manager->setRootOnThread(root.get(), &thread);
        const auto named = [](const char* name) {
            olvest::core::ClassDefinition* found = model::test::engineModel().findClassByQualifiedName(
                String::fromUtf8((std::string("kavel_core.") + name).c_str()));
            if (!found)
                throw std::logic_error(std::string("no class ") + name);
            return found;
        };
        deviceChain = named("device_chain");
        mixer = named("mixer_module");
        track = named("track");
        nestedChain = named("nested_device_chain");
        trackGroup = named("track_group");
        for (const char* event : {"note_event", "clip_event", "value_event"})
            events.push_back(named(event));
    }
    ~Copy() override
    {
        root = nullptr;
        manager = nullptr;
    }

    ModelObject* findObjectById(std::int32_t objectId) override { return manager->findObjectById(objectId); }
    const olvest::core::ReadOptions& getReadOptions() override { return readOptions; }
    const olvest::core::WriteOptions& getWriteOptions() override
    {
        return olvest::core::defaultWriteOptions();
    }
    olvest::core::Model* getModel() override { return &model::test::engineModel(); }
    bool passesObjectsByReference(ModelObject*) override { return true; }

    std::int32_t below(std::size_t count) { return std::int32_t(random() % std::max<std::size_t>(count, 1)); }
    template <class T> T& pick(std::vector<T>& from) { return from[std::size_t(below(from.size()))]; }

    RelationshipDefinition* relationship(ModelObject* owner, const char* name)
    {
        SmartPtr<olvest::core::Relationship> found = owner->getRelationshipByName(String::fromUtf8(name));
        return found ? found->getDefinition() : nullptr;
    }
    static std::int32_t idOf(RelationshipDefinition* definition) { return definition->getMemberId(); }

    // Applies one request to the copy as the engine's reader does (one change transaction) and keeps
    // it for the edit's request. After one the copy refused, the rest of the edit is left out: the
    // engine ends a composite request at its first failing element.
    void apply(const SmartPtr<olvest::protocol::Request>& request)
    {
        if (refusedNow)
            return;
        olvest::protocol::ApplyOutcome outcome;
        olvest::protocol::ApplyReceivedAction action(
            *this, SmartPtr<ModelObject>(request.get()),
            [&](const olvest::protocol::ApplyOutcome& result) { outcome = result; });
        action.setManager(manager.get());
        action.run();
        requests.push_back(request);
        refusedNow = !outcome.applied;
    }

    // A copy of object with ids of its own, as JSON-like object data.
    String newCopyOf(ModelObject* object)
    {
        // Written and read back rather than cloned: a clone leaves out the engine's own parts (the
        // flagged properties), which the application's object data holds.
        const NewObjectWriteOptions options(root.get());
        SmartPtr<ModelObject> copy = olvest::json_io::readObjectFromText(
            olvest::json_io::writeObjectToText(object, options), model::test::engineModel(),
            object->getDefinition(), readOptions);
        for (ModelObject* made : model::test::graphObjects(copy.get()))
            if (made->getRoot() != root.get())
                made->setObjectId(nextId++);
        return olvest::json_io::writeObjectToText(copy.get(), options);
    }

    // The lists an edit may change, and the held parts it may replace.
    struct List
    {
        ModelObject* owner;
        RelationshipDefinition* definition;
    };
    // What an edit needs of a class, read once from its first object: the list of it an edit may
    // change, the held parts it may replace, and the references it holds (weak and shared ones).
    struct ClassFacts
    {
        RelationshipDefinition* list = nullptr;
        std::vector<RelationshipDefinition*> held;
        std::vector<RelationshipDefinition*> references;
    };
    const ClassFacts& factsOf(ModelObject* object)
    {
        const auto [at, added] = facts.try_emplace(object->getDefinition());
        ClassFacts& found = at->second;
        if (!added)
            return found;
        std::vector<SmartPtr<olvest::core::Relationship>> relationships;
        object->getRelationships(relationships);
        for (const SmartPtr<olvest::core::Relationship>& relationship : relationships)
            if (!relationship->getDefinition()->isStrong())
                found.references.push_back(relationship->getDefinition());
        const auto named = [&](const char* name) { return relationship(object, name); };
        if (object->isInstanceOf(deviceChain))
            found.list = named("devices");
        else if (object->isInstanceOf(mixer))
            found.list = named("sends");
        else if (object->isInstanceOf(trackGroup))
            found.list = named("owned_main_tracks");
        else if (RelationshipDefinition* list = named("events")) {
            const olvest::core::ClassDefinition* target = list->getTargetClass();
            for (const olvest::core::ClassDefinition* event : events)
                if (target->isSubclassOf(event))
                    found.list = list;
        }
        if (object->isInstanceOf(track) || object->isInstanceOf(nestedChain))
            for (const char* name : {"device_chain", "mixer"})
                if (RelationshipDefinition* part = named(name))
                    found.held.push_back(part);
        return found;
    }

    // The lists by kind (events, devices, sends, tracks) and the held parts.
    enum Kind { eventList, deviceList, sendList, trackList, kinds };
    void survey()
    {
        for (std::vector<List>& kind : lists)
            kind.clear();
        held.clear();
        objects = model::test::graphObjects(root.get());
        if (initialObjects == 0)
            initialObjects = objects.size();
        for (ModelObject* object : objects) {
            const ClassFacts& known = factsOf(object);
            if (known.list) {
                const Kind kind = object->isInstanceOf(deviceChain)  ? deviceList
                                  : object->isInstanceOf(mixer)      ? sendList
                                  : object->isInstanceOf(trackGroup) ? trackList
                                                                     : eventList;
                lists[kind].push_back({object, known.list});
            }
            for (RelationshipDefinition* part : known.held)
                if (static_cast<OneToOneRelationshipDefinition*>(part)->getTarget(object))
                    held.push_back({object, part});
        }
    }

    // The list beside `list` that plays or names what it owns: a chain's played devices, a group's
    // tracks.
    RelationshipDefinition* companion(const List& list)
    {
        if (list.owner->isInstanceOf(deviceChain))
            return relationship(list.owner, "playback_devices");
        if (list.owner->isInstanceOf(trackGroup))
            return relationship(list.owner, "tracks");
        return nullptr;
    }

    // What must go before `item` can be deleted, as the application clears it: the references to
    // it or into its tree from outside; the holders of a required reference that sit in a list of
    // their own (a render sub-task naming a track) are deleted with it. False when a required
    // reference has no such holder: the item stays.
    bool clearReferencesTo(ModelObject* item)
    {
        struct Reference
        {
            ModelObject* holder;
            RelationshipDefinition* definition;
            std::int32_t index; // in a one-to-many list; -1 for one-to-one
        };
        std::vector<Reference> references;
        std::vector<ModelObject*> dependents;
        for (ModelObject* object : objects) {
            if (within(object, item))
                continue;
            for (RelationshipDefinition* definition : factsOf(object).references) {
                if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(definition)) {
                    for (std::int32_t i = many->getCount(object) - 1; i >= 0; --i)
                        if (within(many->getItem(object, i), item))
                            references.push_back({object, definition, i});
                } else if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition)) {
                    if (!within(one->getTarget(object), item))
                        continue;
                    if (one->isNullable()) {
                        references.push_back({object, definition, -1});
                    } else {
                        auto* holderList = object->getContainingRelationship();
                        if (!holderList ||
                            !dynamic_cast<OneToManyRelationshipDefinition*>(holderList->getDefinition()))
                            return false;
                        dependents.push_back(object);
                    }
                }
            }
        }
        for (const Reference& reference : references) {
            if (reference.index >= 0) {
                auto request = olvest::protocol::RemoveItemChangeRequest::newInstance();
                request->setObjectId(reference.holder->getObjectId());
                request->setRelationshipId(idOf(reference.definition));
                request->setIndexToRemove(reference.index);
                apply(request);
            } else {
                apply(olvest::protocol::SetPointerValueToNullChangeRequest::create(
                    reference.holder->getObjectId(), idOf(reference.definition)));
            }
        }
        for (ModelObject* dependent : dependents)
            deleteFromItsList(dependent);
        return true;
    }

    void deleteFromItsList(ModelObject* item)
    {
        ModelObject* owner = item->getParent();
        auto* definition =
            static_cast<OneToManyRelationshipDefinition*>(item->getContainingRelationship()->getDefinition());
        std::int32_t index = 0;
        while (index < definition->getCount(owner) && definition->getItem(owner, index) != item)
            ++index;
        auto request = olvest::protocol::DeleteItemChangeRequest::newInstance();
        request->setObjectId(owner->getObjectId());
        request->setRelationshipId(idOf(definition));
        request->setIndexToRemove(index);
        apply(request);
    }

    void insertCopy(const List& list, ModelObject* original, std::int32_t index)
    {
        auto insert = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
        insert->setObjectId(list.owner->getObjectId());
        insert->setRelationshipId(idOf(list.definition));
        insert->setInsertIndex(index);
        const std::int32_t id = nextId;
        insert->setObjectData(newCopyOf(original));
        apply(insert);
        if (RelationshipDefinition* beside = companion(list)) {
            auto named = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
            named->setObjectId(list.owner->getObjectId());
            named->setRelationshipId(idOf(beside));
            named->setInsertIndex(below(std::size_t(beside->getCount(list.owner)) + 1));
            named->setObjectIdToInsert(id);
            apply(named);
        }
    }

    Edit listEdit(List& list)
    {
        auto* many = static_cast<OneToManyRelationshipDefinition*>(list.definition);
        const std::int32_t count = many->getCount(list.owner);
        const std::string where = text(list.definition->getName()) + " of " +
                                  text(list.owner->getDefinition()->getName()) + " " +
                                  std::to_string(list.owner->getObjectId());
        if (count == 0)
            return {};
        const std::int32_t index = below(std::size_t(count));
        ModelObject* item = many->getItem(list.owner, index);
        const std::string name =
            text(item->getDefinition()->getName()) + " " + std::to_string(item->getObjectId());
        // Once copies have made the document half as large again, a removal takes an insertion's
        // turn: the document stays near its size, and each edit near its cost.
        std::int32_t operation = below(4);
        if (operation == 0 && objects.size() > initialObjects * 3 / 2)
            operation = 1;
        switch (operation) {
        case 0:
            insertCopy(list, item, below(std::size_t(count) + 1));
            return {{}, "insert a copy of " + name + " into " + where};
        case 1:
            if (!clearReferencesTo(item))
                return {};
            deleteFromItsList(item);
            return {{}, "remove " + name + " from " + where};
        case 2: {
            if (!clearReferencesTo(item))
                return {};
            SmartPtr<ModelObject> kept(item);
            const std::int32_t at = std::min(index, many->getCount(list.owner) - 1);
            deleteFromItsList(item);
            insertCopy(list, kept.get(), std::max(at, 0));
            return {{}, "replace " + name + " in " + where + " by a copy"};
        }
        default: {
            // Events move in time; a chain's devices move in the order they play; the rest in
            // their list.
            if (RelationshipDefinition* beside = companion(list);
                beside && beside->getCount(list.owner) > 1 && list.owner->isInstanceOf(deviceChain)) {
                moveWithin(list.owner, beside);
                return {{},
                        "move a device in playback_devices of " + std::to_string(list.owner->getObjectId())};
            }
            if (SmartPtr<olvest::core::Attribute> time = item->getAttributeByName("time")) {
                auto request = olvest::protocol::DoubleValueChangeRequest::newInstance();
                request->setObjectId(item->getObjectId());
                request->setPropertyId(time->getDefinition()->getMemberId());
                request->setValue(double(below(64)) / 4);
                apply(request);
                return {{}, "move " + name + " to beat " + std::to_string(request->getValue())};
            }
            moveWithin(list.owner, list.definition);
            return {{}, "move " + name + " within " + where};
        }
        }
    }

    void moveWithin(ModelObject* owner, RelationshipDefinition* definition)
    {
        auto* many = static_cast<OneToManyRelationshipDefinition*>(definition);
        const std::int32_t from = below(std::size_t(many->getCount(owner)));
        const std::int32_t id = many->getItem(owner, from)->getObjectId();
        auto out = olvest::protocol::RemoveItemChangeRequest::newInstance();
        out->setObjectId(owner->getObjectId());
        out->setRelationshipId(idOf(definition));
        out->setIndexToRemove(from);
        apply(out);
        auto in = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
        in->setObjectId(owner->getObjectId());
        in->setRelationshipId(idOf(definition));
        in->setInsertIndex(below(std::size_t(many->getCount(owner)) + 1));
        in->setObjectIdToInsert(id);
        apply(in);
    }

    Edit replaceHeld(List& part)
    {
        ModelObject* target =
            static_cast<OneToOneRelationshipDefinition*>(part.definition)->getTarget(part.owner);
        if (!clearReferencesTo(target))
            return {};
        auto request = olvest::protocol::SetPointerValueFromJSONDataChangeRequest::newInstance();
        request->setObjectId(part.owner->getObjectId());
        request->setPropertyId(idOf(part.definition));
        request->setObjectData(newCopyOf(target));
        apply(request);
        return {{},
                "replace " + text(part.definition->getName()) + " of " +
                    text(part.owner->getDefinition()->getName()) + " " +
                    std::to_string(part.owner->getObjectId()) + " by a copy"};
    }

    Edit next()
    {
        for (std::int32_t attempt = 0;; ++attempt) {
            if (attempt == 10000)
                throw std::runtime_error("no edit of the document can be made any more");
            survey();
            requests.clear();
            refusedNow = false;
            // Mostly the small edits a user makes most (notes, clips, points, sends); now and then
            // a device, a track, a chain or a mixer, whose copies take the engine longest to build.
            Edit edit;
            const std::int32_t roll = below(20);
            const Kind kind = roll < 10   ? eventList
                              : roll < 14 ? deviceList
                              : roll < 17 ? sendList
                                          : trackList;
            if (roll >= 18 && !held.empty())
                edit = replaceHeld(pick(held));
            else if (!lists[kind].empty())
                edit = listEdit(pick(lists[kind]));
            if (requests.empty())
                continue;
            ++made;
            refused += refusedNow ? 1 : 0;
            SmartPtr<olvest::protocol::Request> sent = requests.front();
            if (requests.size() > 1) {
                SmartPtr<olvest::protocol::CompositeRequest> composite =
                    olvest::protocol::CompositeRequest::create();
                for (const SmartPtr<olvest::protocol::Request>& request : requests)
                    composite->append(request.get());
                sent = composite;
            }
            edit.request =
                text(olvest::json_io::writeObjectToText(sent.get(), olvest::core::defaultWriteOptions()));
            return edit;
        }
    }

    std::mt19937 random;
    olvest::client::ClientReadOptions readOptions{*this};
    olvest::core::EventDrivenThread thread{"Edited copy", 1};
    SmartPtr<olvest::core::DefaultObjectManager> manager{new olvest::core::DefaultObjectManager()};
    SmartPtr<ModelObject> root;
    std::int32_t nextId = 1;
    olvest::core::ClassDefinition* deviceChain = nullptr;
    olvest::core::ClassDefinition* mixer = nullptr;
    olvest::core::ClassDefinition* track = nullptr;
    olvest::core::ClassDefinition* nestedChain = nullptr;
    olvest::core::ClassDefinition* trackGroup = nullptr;
    std::vector<olvest::core::ClassDefinition*> events;
    std::vector<ModelObject*> objects;
    std::size_t initialObjects = 0;
    std::unordered_map<const olvest::core::ClassDefinition*, ClassFacts> facts;
    std::vector<List> lists[kinds];
    std::vector<List> held;
    std::vector<SmartPtr<olvest::protocol::Request>> requests;
    bool refusedNow = false;
    std::int64_t made = 0;
    std::int64_t refused = 0;
};

DocumentEdits::DocumentEdits(const std::string& documentText, std::uint32_t seed)
    : copy_(std::make_unique<Copy>(documentText, seed))
{
}

DocumentEdits::~DocumentEdits() = default;

DocumentEdits::Edit DocumentEdits::next()
{
    return copy_->next();
}

std::int64_t DocumentEdits::refused() const noexcept
{
    return copy_->refused;
}

std::int64_t DocumentEdits::made() const noexcept
{
    return copy_->made;
}

} // namespace engine::testsupport
