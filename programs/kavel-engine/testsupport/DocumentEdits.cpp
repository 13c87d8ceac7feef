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
#include "olvest/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToObjectChangeRequest.h"

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace kvl::kavel_engine::testsupport {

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
    // `known` answers the object with an id that the engine's document knows too: in the document,
    // or taken out and kept by its id.
    NewObjectWriteOptions(const ModelObject* document, std::function<ModelObject*(std::int32_t)> known)
        : WriteOptions(olvest::core::allPropertiesWriteOptions().getPropertyFilter()), document_(document),
          known_(std::move(known))
    {
    }
    // What lies outside the object written and is known by its id is named by it: a reference to a
    // track taken out and kept, as to one in the document.
    bool isObjectExternal(ModelObject* object, ModelObject* root) const override
    {
        if (within(object, root))
            return false;
        return object->getRoot() == document_ ||
               (object->getObjectId() > 0 && known_ && known_(object->getObjectId()) == object);
    }
    String getExternalReference(ModelObject* object, ModelObject*) const override
    {
        return String::fromUtf8(std::to_string(object->getObjectId()).c_str());
    }

private:
    const ModelObject* document_;
    std::function<ModelObject*(std::int32_t)> known_;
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
        for (ModelObject* object : model::test::graphObjects(root.get()))
            if (!tracksRoot && object->isInstanceOf(named("track_group")))
                tracksRoot = object;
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
        try {
            endTransaction();
        } catch (...) {
            // The copy goes whatever its last edit left.
        }
        clearView();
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

    // Applies one request to the copy as the engine's reader applies it within the edit's request,
    // and keeps it for that request. An edit is one change transaction, as the engine applies a
    // composite request: references to what it deletes are dropped when the whole edit is over, so
    // a later element's index counts them as the engine does. After one the copy refused, the rest
    // of the edit is left out: the engine ends a composite request at its first failing element.
    void apply(const SmartPtr<olvest::protocol::Request>& request)
    {
        if (refusedNow)
            return;
        const std::vector<SmartPtr<ModelObject>> leaving = leavingWith(request.get());
        const olvest::protocol::ApplyOutcome outcome = olvest::protocol::applyReceived(*this, request.get());
        requests.push_back(request);
        refusedNow = !outcome.applied;
        if (refusedNow)
            refusalReports.push_back(text(outcome.failure));
        for (const SmartPtr<ModelObject>& object : leaving)
            if (!inDocument(object.get()))
                forget(object.get());
        if (ModelObject* entered = enteredWith(request.get()); inDocument(entered) && !place.count(entered))
            for (ModelObject* object : treeOf(entered))
                learn(object);
    }

    // A copy of object with ids of its own (or those that ids chooses), as JSON-like object data.
    String newCopyOf(ModelObject* object, const DocumentEdits::IdChoice& ids = {})
    {
        // Written and read back rather than cloned: a clone leaves out the engine's own parts (the
        // flagged properties), which the application's object data holds.
        const NewObjectWriteOptions options(root.get(),
                                            [this](std::int32_t id) { return manager->findObjectById(id); });
        SmartPtr<ModelObject> copy = olvest::json_io::readObjectFromText(
            olvest::json_io::writeObjectToText(object, options, olvest::json_io::flatFormat()),
            model::test::engineModel(), object->getDefinition(), readOptions);
        // What the copy refers to keeps its id: in the document, or taken out and kept by its id.
        for (ModelObject* made : model::test::graphObjects(copy.get()))
            if (made->getRoot() != root.get() && manager->findObjectById(made->getObjectId()) != made)
                made->setObjectId(ids ? ids(made->getObjectId(), nextId++) : nextId++);
        // Unindented: the data is sent inside a request, where every tab would take two characters.
        return olvest::json_io::writeObjectToText(copy.get(), options, olvest::json_io::flatFormat());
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

    // The view the edits draw from: the objects of the document's tree (not those taken out, nor
    // those only a shared reference holds), the lists an edit may change and the held parts it may
    // replace. Read from the whole document before every edit, and kept up to date request by
    // request within one: what a request put in joins it, what it took out or deleted leaves it.
    // The view keeps its objects alive, so that one it missed is a stale entry, never a dangling one.
    enum Kind { eventList, deviceList, sendList, trackList, kinds };
    bool inDocument(const ModelObject* object) const { return object && object->getRoot() == root.get(); }
    // The objects of the tree under `top`, top first.
    static std::vector<ModelObject*> treeOf(ModelObject* top)
    {
        std::vector<ModelObject*> tree;
        std::vector<ModelObject*> pending{top};
        std::vector<ModelObject*> children;
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            tree.push_back(object);
            children.clear();
            object->getChildren(children);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
        return tree;
    }
    void learn(ModelObject* object) { learn(object, touches(object)); }
    void learn(ModelObject* object, bool untouchable)
    {
        if (!place.try_emplace(object, objects.size()).second)
            return;
        objects.push_back(object);
        kept.emplace_back(object);
        touching.push_back(untouchable);
        if (untouchable)
            return;
        const ClassFacts& known = factsOf(object);
        if (known.list)
            lists[kindOf(object)].push_back({object, known.list});
        for (RelationshipDefinition* part : known.held)
            held.push_back({object, part});
    }
    void forget(ModelObject* object)
    {
        const auto at = place.find(object);
        if (at == place.end())
            return;
        const std::size_t index = at->second;
        place.erase(at);
        if (index + 1 != objects.size()) {
            objects[index] = objects.back();
            kept[index] = std::move(kept.back());
            touching[index] = touching.back();
            place[objects[index]] = index;
        }
        objects.pop_back();
        kept.pop_back();
        touching.pop_back();
        const auto owned = [object](const List& entry) { return entry.owner == object; };
        for (std::vector<List>& kind : lists)
            kind.erase(std::remove_if(kind.begin(), kind.end(), owned), kind.end());
        held.erase(std::remove_if(held.begin(), held.end(), owned), held.end());
    }
    void clearView()
    {
        for (std::vector<List>& kind : lists)
            kind.clear();
        held.clear();
        objects.clear();
        kept.clear();
        touching.clear();
        place.clear();
    }
    // The view read from the whole document.
    void survey()
    {
        clearView();
        // What touches answers, read once for the whole tree: the walk knows when it is inside the
        // untouched object, and that object's ancestors are few.
        std::vector<ModelObject*> above;
        for (ModelObject* object = untouched; object; object = object->getParent())
            above.push_back(object);
        struct Step
        {
            ModelObject* object;
            bool inside;
        };
        std::vector<Step> pending{{root.get(), false}};
        std::vector<ModelObject*> children;
        while (!pending.empty()) {
            const Step step = pending.back();
            pending.pop_back();
            const bool inside = step.inside || step.object == untouched;
            learn(step.object, inside || std::find(above.begin(), above.end(), step.object) != above.end());
            children.clear();
            step.object->getChildren(children);
            for (auto child = children.rbegin(); child != children.rend(); ++child)
                pending.push_back({*child, inside});
        }
        // The tracks taken out to be put back: the edits reach inside them while they are out.
        for (const Outside& out : outside)
            if (!out.item->getParent())
                for (ModelObject* object : treeOf(out.item.get()))
                    learn(object);
        if (initialObjects == 0)
            initialObjects = objects.size();
    }
    // What the request may take out of the document: the tree of the item it removes or of the
    // part it replaces or empties.
    std::vector<SmartPtr<ModelObject>> leavingWith(olvest::protocol::Request* request)
    {
        ModelObject* top = nullptr;
        if (auto* out = dynamic_cast<olvest::protocol::RemoveItemChangeRequest*>(request)) {
            ModelObject* owner = manager->findObjectById(out->getObjectId());
            auto* many = owner ? dynamic_cast<OneToManyRelationshipDefinition*>(
                                     relationshipById(owner, out->getRelationshipId()))
                               : nullptr;
            if (many && out->getIndexToRemove() >= 0 && out->getIndexToRemove() < many->getCount(owner))
                top = many->getItem(owner, out->getIndexToRemove());
        } else if (auto* set = dynamic_cast<olvest::protocol::SetPointerValueChangeRequest*>(request)) {
            ModelObject* owner = manager->findObjectById(set->getObjectId());
            if (auto* one = owner ? dynamic_cast<OneToOneRelationshipDefinition*>(
                                        relationshipById(owner, set->getPropertyId()))
                                  : nullptr)
                top = one->getTarget(owner);
        }
        std::vector<SmartPtr<ModelObject>> leaving;
        if (top && place.count(top))
            for (ModelObject* object : treeOf(top))
                leaving.emplace_back(object);
        return leaving;
    }
    // What the request put into the document: the item it inserted or the part it set.
    ModelObject* enteredWith(olvest::protocol::Request* request)
    {
        if (auto* in = dynamic_cast<olvest::protocol::InsertItemWithIdChangeRequest*>(request))
            return manager->findObjectById(in->getObjectIdToInsert());
        if (auto* in = dynamic_cast<olvest::protocol::InsertItemFromJSONDataChangeRequest*>(request)) {
            ModelObject* owner = manager->findObjectById(in->getObjectId());
            auto* many = owner ? dynamic_cast<OneToManyRelationshipDefinition*>(
                                     relationshipById(owner, in->getRelationshipId()))
                               : nullptr;
            if (many && in->getInsertIndex() >= 0 && in->getInsertIndex() < many->getCount(owner))
                return many->getItem(owner, in->getInsertIndex());
        } else if (auto* set =
                       dynamic_cast<olvest::protocol::SetPointerValueFromJSONDataChangeRequest*>(request)) {
            ModelObject* owner = manager->findObjectById(set->getObjectId());
            if (auto* one = owner ? dynamic_cast<OneToOneRelationshipDefinition*>(
                                        relationshipById(owner, set->getPropertyId()))
                                  : nullptr)
                return one->getTarget(owner);
        }
        return nullptr;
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
        for (std::size_t at = 0; at < objects.size(); ++at) {
            ModelObject* object = objects[at];
            if (within(object, item))
                continue;
            const bool untouchable = touching[at];
            for (RelationshipDefinition* definition : factsOf(object).references) {
                if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(definition)) {
                    for (std::int32_t i = many->getCount(object) - 1; i >= 0; --i)
                        if (within(many->getItem(object, i), item)) {
                            if (untouchable)
                                return false;
                            references.push_back({object, definition, i});
                        }
                } else if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition)) {
                    if (!within(one->getTarget(object), item))
                        continue;
                    // A required member of the document (its transport, which a track owns): the
                    // application deletes the owner, the engine empties the member as it goes, and
                    // the next edit names another target (namedAgain). Only while there is one.
                    if (object == root.get() && !one->isNullable() && anotherTarget(*one, item))
                        continue;
                    if (untouchable)
                        return false;
                    if (one->isNullable()) {
                        references.push_back({object, definition, -1});
                    } else {
                        auto* holderList = object->getContainingRelationship();
                        if (!holderList ||
                            !dynamic_cast<OneToManyRelationshipDefinition*>(holderList->getDefinition()))
                            return false;
                        if (std::find(dependents.begin(), dependents.end(), object) == dependents.end())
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
        // A dependent inside another goes with that one.
        for (ModelObject* dependent : dependents)
            if (std::none_of(dependents.begin(), dependents.end(), [dependent](ModelObject* other) {
                    return other != dependent && within(dependent, other);
                }))
                deleteFromItsList(dependent);
        return true;
    }

    // An object of the member's target class in the document and outside `item`.
    ModelObject* anotherTarget(const OneToOneRelationshipDefinition& one, ModelObject* item) const
    {
        for (ModelObject* object : objects)
            if (object->isInstanceOf(one.getTargetClass()) && !within(object, item) && inDocument(object))
                return object;
        return nullptr;
    }
    // A required member of the document that a deletion emptied, named again as an application
    // does: set to another object of its class in the document.
    Edit namedAgain()
    {
        for (RelationshipDefinition* definition : root->getDefinition()->getRelationships()) {
            auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition);
            if (!one || one->isStrong() || one->isNullable() || !one->isSettable() ||
                one->getTarget(root.get()))
                continue;
            ModelObject* target = anotherTarget(*one, nullptr);
            if (!target)
                continue;
            apply(olvest::protocol::SetPointerValueToObjectChangeRequest::create(
                root->getObjectId(), idOf(definition), target->getObjectId()));
            return {{},
                    "set " + text(definition->getName()) + " of the document to " +
                        std::to_string(target->getObjectId())};
        }
        return {};
    }

    // Now and then what a user does to the track whose transport the document plays: a copy of it
    // (its transport comes along), and later that track deleted as the application deletes a
    // track: the render sub-tasks that render it first, then the track alone, the other
    // references left to the engine (the document's transport among them, which the next edit
    // names again).
    Edit transportOwnerEdit()
    {
        OneToOneRelationshipDefinition* one = nullptr;
        for (RelationshipDefinition* definition : root->getDefinition()->getRelationships())
            if (auto* member = dynamic_cast<OneToOneRelationshipDefinition*>(definition);
                member && text(member->getName()) == "transport")
                one = member;
        ModelObject* transport = one ? one->getTarget(root.get()) : nullptr;
        ModelObject* owner = transport ? transport->getParent() : nullptr;
        if (!owner || !owner->isInstanceOf(track) || touches(owner) || !owner->getContainingRelationship() ||
            !dynamic_cast<OneToManyRelationshipDefinition*>(
                owner->getContainingRelationship()->getDefinition()))
            return {};
        const std::string name = "track " + std::to_string(owner->getObjectId());
        // A track the untouched one refers to stays: the document's transport moves to a copy's,
        // and the copy is what goes.
        const bool kept = referencedFromUntouched(owner);
        if (kept) {
            for (ModelObject* object : objects) {
                if (object == transport || !object->isInstanceOf(one->getTargetClass()) ||
                    !inDocument(object))
                    continue;
                ModelObject* other = object->getParent();
                if (other && other->isInstanceOf(track) && !touches(other) &&
                    !referencedFromUntouched(other)) {
                    apply(olvest::protocol::SetPointerValueToObjectChangeRequest::create(
                        root->getObjectId(), idOf(one), object->getObjectId()));
                    return {{},
                            "set transport of the document to that of track " +
                                std::to_string(other->getObjectId())};
                }
            }
        }
        if (kept || !anotherTarget(*one, owner)) {
            auto* list = static_cast<OneToManyRelationshipDefinition*>(
                owner->getContainingRelationship()->getDefinition());
            insertCopy({owner->getParent(), list}, owner, list->getCount(owner->getParent()));
            return {{}, "insert a copy of " + name + ", which owns the document's transport"};
        }
        std::vector<ModelObject*> dependents;
        for (ModelObject* object : objects) {
            if (within(object, owner) || !object->getContainingRelationship() ||
                !dynamic_cast<OneToManyRelationshipDefinition*>(
                    object->getContainingRelationship()->getDefinition()))
                continue;
            // What must go first: objects that cannot be without the track (a required reference)
            // and the render sub-tasks that render it (a task with one without a source fails).
            const bool subTask = text(object->getDefinition()->getName()).ends_with("_sub_task");
            for (RelationshipDefinition* definition : factsOf(object).references) {
                auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition);
                if (one && (subTask || !one->isNullable()) && within(one->getTarget(object), owner)) {
                    dependents.push_back(object);
                    break;
                }
            }
        }
        for (ModelObject* dependent : dependents)
            deleteFromItsList(dependent);
        deleteFromItsList(owner);
        return {{}, "delete " + name + ", which owns the document's transport"};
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

    Edit listEdit(List list)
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
        std::int32_t operation = below(rough ? 9 : 4);
        if ((operation == 0 || operation == 4) && objects.size() > initialObjects * 3 / 2)
            operation = 1;
        // Now and then the rough side of an application: a removal or a replacement that leaves the
        // references to the item where they are.
        const bool clearsReferences = !rough || below(3) != 0;
        switch (operation) {
        case 0:
            insertCopy(list, item, below(std::size_t(count) + 1));
            return {{}, "insert a copy of " + name + " into " + where};
        case 1: {
            if (clearsReferences ? !clearReferencesTo(item) : referencedFromUntouched(item))
                return {};
            // The application's undo of the deletion, kept for later: the item with its own ids.
            undoable.push_back({list.owner->getObjectId(), idOf(list.definition), index,
                                newCopyOf(item, [](std::int32_t id, std::int32_t) { return id; })});
            deleteFromItsList(item);
            return {{},
                    std::string("remove ") + name + " from " + where +
                        (clearsReferences ? "" : " (referenced)")};
        }
        case 2: {
            if (clearsReferences ? !clearReferencesTo(item) : referencedFromUntouched(item))
                return {};
            SmartPtr<ModelObject> kept(item);
            const std::int32_t at = std::min(index, many->getCount(list.owner) - 1);
            deleteFromItsList(item);
            insertCopy(list, kept.get(), std::max(at, 0));
            return {{}, "replace " + name + " in " + where + " by a copy"};
        }
        case 4: {
            // A copy goes in and the original is taken out, kept by its id and never put back.
            insertCopy(list, item, below(std::size_t(count) + 1));
            const std::int32_t at = many->indexOf(list.owner, item);
            takeOut(list.owner, list.definition, at);
            return {{}, "insert a copy of " + name + " into " + where + " and take the original out"};
        }
        case 5: {
            // Into another list of its kind, taken out of this one only: a chain's playback list,
            // a group's track list, a destination's sources still name it.
            std::vector<List> others;
            for (const List& other : lists[kindOf(list.owner)])
                if (other.owner != list.owner && item->isInstanceOf(other.definition->getTargetClass()) &&
                    !within(other.owner, item))
                    others.push_back(other);
            if (others.empty())
                return {};
            const List& other = pick(others);
            takeOut(list.owner, list.definition, index);
            auto in = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
            in->setObjectId(other.owner->getObjectId());
            in->setRelationshipId(idOf(other.definition));
            in->setInsertIndex(below(
                std::size_t(
                    static_cast<OneToManyRelationshipDefinition*>(other.definition)->getCount(other.owner)) +
                1));
            in->setObjectIdToInsert(item->getObjectId());
            apply(in);
            return {{},
                    "move " + name + " from " + where + " to " + std::to_string(other.owner->getObjectId())};
        }
        case 6: {
            // A copy that keeps the item's ids while the item lives: refused.
            auto insert = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
            insert->setObjectId(list.owner->getObjectId());
            insert->setRelationshipId(idOf(list.definition));
            insert->setInsertIndex(below(std::size_t(count) + 1));
            insert->setObjectData(newCopyOf(item, [&](std::int32_t id, std::int32_t fresh) {
                return below(2) == 0 || id == item->getObjectId() ? id : fresh;
            }));
            apply(insert);
            return {{}, "insert a copy of " + name + " with its ids into " + where};
        }
        case 7: {
            // The undo of an earlier deletion, with the deleted item's ids (refused where another
            // object has one of them now, or its list is gone).
            if (undoable.empty())
                return {};
            const Undo undo = undoable[std::size_t(below(undoable.size()))];
            ModelObject* owner = manager->findObjectById(undo.owner);
            if (!owner || touches(owner))
                return {};
            auto* into = dynamic_cast<OneToManyRelationshipDefinition*>(relationshipById(owner, undo.list));
            if (!into)
                return {};
            auto insert = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
            insert->setObjectId(undo.owner);
            insert->setRelationshipId(undo.list);
            insert->setInsertIndex(std::min(undo.index, into->getCount(owner)));
            insert->setObjectData(undo.data);
            apply(insert);
            return {{}, "undo a deletion from " + std::to_string(undo.owner)};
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

    Edit replaceHeld(List part)
    {
        ModelObject* target =
            static_cast<OneToOneRelationshipDefinition*>(part.definition)->getTarget(part.owner);
        if (!target || touches(target))
            return {};
        const bool clearsReferences = !rough || below(2) != 0;
        if (clearsReferences ? !clearReferencesTo(target) : referencedFromUntouched(target))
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

    // Whether an edit of `object` would reach the object kept untouched: it lies inside that
    // object, or that object inside it.
    bool touches(ModelObject* object) const
    {
        return untouched && (within(object, untouched) || within(untouched, object));
    }
    // Whether the untouched object refers to `item` or into it: a removal that leaves the
    // references would change it.
    bool referencedFromUntouched(ModelObject* item)
    {
        // Nor may it leave a required member of the document with nothing to name again.
        for (RelationshipDefinition* definition : root->getDefinition()->getRelationships()) {
            auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition);
            if (one && !one->isStrong() && !one->isNullable() && within(one->getTarget(root.get()), item) &&
                !anotherTarget(*one, item))
                return true;
        }
        if (!untouched)
            return false;
        for (ModelObject* object : objects) {
            if (!within(object, untouched))
                continue;
            for (RelationshipDefinition* definition : factsOf(object).references) {
                std::vector<ModelObject*> targets;
                definition->collectTargets(object, targets, false);
                for (ModelObject* target : targets)
                    if (target && within(target, item))
                        return true;
            }
        }
        return false;
    }
    Kind kindOf(ModelObject* owner) const
    {
        return owner->isInstanceOf(deviceChain)  ? deviceList
               : owner->isInstanceOf(mixer)      ? sendList
               : owner->isInstanceOf(trackGroup) ? trackList
                                                 : eventList;
    }
    static RelationshipDefinition* relationshipById(ModelObject* owner, std::int32_t id)
    {
        for (RelationshipDefinition* definition : owner->getDefinition()->getRelationships())
            if (definition->getMemberId() == id)
                return definition;
        return nullptr;
    }
    // A track taken out of its list (kept by its id, as for a move) while the song plays; the edits
    // reach inside it while it is out (survey), and putBackEdit puts it back some edits later.
    Edit takeOutEdit()
    {
        std::vector<ModelObject*> candidates;
        for (std::size_t at = 0; at < objects.size(); ++at) {
            ModelObject* object = objects[at];
            if (!touching[at] && object->isInstanceOf(track) && inDocument(object) && object->getParent() &&
                object->getContainingRelationship() &&
                dynamic_cast<OneToManyRelationshipDefinition*>(
                    object->getContainingRelationship()->getDefinition()))
                candidates.push_back(object);
        }
        if (candidates.empty())
            return {};
        ModelObject* item = pick(candidates);
        ModelObject* owner = item->getParent();
        auto* list =
            static_cast<OneToManyRelationshipDefinition*>(item->getContainingRelationship()->getDefinition());
        const std::int32_t index = list->indexOf(owner, item);
        takeOut(owner, list, index);
        outside.push_back({owner->getObjectId(), idOf(list), index, SmartPtr<ModelObject>(item)});
        return {{},
                "take track " + std::to_string(item->getObjectId()) + " out of " + text(list->getName()) +
                    " of " + std::to_string(owner->getObjectId()) + " (kept, to be put back)"};
    }

    // A track taken out by takeOutEdit put back: into its own list mostly, now and then into another
    // list of its owner or of another group that takes it (a move), at its old index or elsewhere.
    // One whose owner left the document stays out until the engine ends.
    Edit putBackEdit()
    {
        const std::size_t at = std::size_t(below(outside.size()));
        const Outside out = outside[at];
        outside.erase(outside.begin() + std::ptrdiff_t(at));
        ModelObject* item = out.item.get();
        ModelObject* owner = manager->findObjectById(out.owner);
        if (item->getParent() || !owner || !inDocument(owner))
            return {};
        List into{owner, relationshipById(owner, out.list)};
        std::vector<List> others;
        for (const List& other : lists[trackList])
            if (other.owner != owner && item->isInstanceOf(other.definition->getTargetClass()) &&
                !within(other.owner, item))
                others.push_back(other);
        for (RelationshipDefinition* definition : owner->getDefinition()->getRelationships())
            if (auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(definition);
                many && many != into.definition && many->isStrong() &&
                item->isInstanceOf(many->getTargetClass()))
                others.push_back({owner, many});
        if (!others.empty() && below(3) == 0)
            into = pick(others);
        const std::int32_t count =
            static_cast<OneToManyRelationshipDefinition*>(into.definition)->getCount(into.owner);
        auto in = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
        in->setObjectId(into.owner->getObjectId());
        in->setRelationshipId(idOf(into.definition));
        in->setInsertIndex(into.owner == owner && below(2) == 0 ? std::min(out.index, count)
                                                                : below(std::size_t(count) + 1));
        in->setObjectIdToInsert(item->getObjectId());
        apply(in);
        return {{},
                "put " + text(item->getDefinition()->getName()) + " " + std::to_string(item->getObjectId()) +
                    " back into " + text(into.definition->getName()) + " of " +
                    std::to_string(into.owner->getObjectId())};
    }

    // remove_item: the item leaves the list and stays, kept by its id.
    void takeOut(ModelObject* owner, RelationshipDefinition* definition, std::int32_t index)
    {
        auto out = olvest::protocol::RemoveItemChangeRequest::newInstance();
        out->setObjectId(owner->getObjectId());
        out->setRelationshipId(idOf(definition));
        out->setIndexToRemove(index);
        apply(out);
    }
    // A nullable member of an object inside a track set to null.
    Edit nullEdit()
    {
        std::vector<List> nullable;
        for (std::size_t at = 0; at < objects.size(); ++at) {
            ModelObject* object = objects[at];
            if (touching[at] || !within(object, tracksRoot))
                continue;
            std::vector<SmartPtr<olvest::core::Relationship>> relationships;
            object->getRelationships(relationships);
            for (const SmartPtr<olvest::core::Relationship>& relationship : relationships) {
                auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(relationship->getDefinition());
                if (one && one->isNullable() && one->isSettable() && one->getTarget(object) &&
                    !touches(one->getTarget(object)))
                    nullable.push_back({object, one});
            }
        }
        if (nullable.empty())
            return {};
        const List& chosen = pick(nullable);
        if (chosen.definition->isStrong() &&
            !clearReferencesTo(
                static_cast<OneToOneRelationshipDefinition*>(chosen.definition)->getTarget(chosen.owner)))
            return {};
        apply(olvest::protocol::SetPointerValueToNullChangeRequest::create(chosen.owner->getObjectId(),
                                                                           idOf(chosen.definition)));
        return {{},
                "set " + text(chosen.definition->getName()) + " of " +
                    std::to_string(chosen.owner->getObjectId()) + " to null"};
    }

    Edit next()
    {
        for (std::int32_t attempt = 0;; ++attempt) {
            if (attempt == 10000)
                throw std::runtime_error("no edit of the document can be made any more");
            start();
            if (Edit again = namedAgain(); !requests.empty())
                return finished(std::move(again));
            if (below(100) == 0) {
                if (Edit owner = transportOwnerEdit(); !requests.empty())
                    return finished(std::move(owner));
            }
            if (rough && outside.size() < 2 && below(60) == 0) {
                if (Edit out = takeOutEdit(); !requests.empty())
                    return finished(std::move(out));
            }
            if (!outside.empty() && below(12) == 0) {
                if (Edit back = putBackEdit(); !requests.empty())
                    return finished(std::move(back));
            }
            // Mostly the small edits a user makes most (notes, clips, points, sends); now and then
            // a device, a track, a chain or a mixer, whose copies take the engine longest to build.
            Edit edit;
            const std::int32_t roll = below(20);
            const Kind kind = roll < 10   ? eventList
                              : roll < 14 ? deviceList
                              : roll < 17 ? sendList
                                          : trackList;
            if (rough && roll == 17 && below(2) == 0)
                edit = nullEdit();
            else if (roll >= 18 && !held.empty())
                edit = replaceHeld(pick(held));
            else if (!lists[kind].empty())
                edit = listEdit(pick(lists[kind]));
            if (requests.empty())
                continue;
            return finished(std::move(edit));
        }
    }

    // The edit's requests as one request (a composite one where there are several).
    Edit finished(Edit edit)
    {
        endTransaction();
        {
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
            edit.request = text(olvest::json_io::writeObjectToText(
                sent.get(), olvest::core::defaultWriteOptions(), olvest::json_io::flatFormat()));
            return edit;
        }
    }

    // The scripted edits' look-ups.
    ModelObject* object(std::int32_t id) const
    {
        ModelObject* found = manager->findObjectById(id);
        if (!found)
            throw std::logic_error("no object " + std::to_string(id));
        return found;
    }
    RelationshipDefinition* member(std::int32_t id, const std::string& name)
    {
        RelationshipDefinition* found = relationship(object(id), name.c_str());
        if (!found)
            throw std::logic_error("object " + std::to_string(id) + " has no " + name);
        return found;
    }
    OneToManyRelationshipDefinition* list(std::int32_t id, const std::string& name)
    {
        auto* found = dynamic_cast<OneToManyRelationshipDefinition*>(member(id, name));
        if (!found)
            throw std::logic_error(name + " is no list");
        return found;
    }
    // Before an edit: the view read afresh. Kept up to date across edits, it once missed a removal
    // and held an object whose parent was gone (a slow storm's seed 12).
    void start()
    {
        survey();
        requests.clear();
        refusedNow = false;
        // An attempt that made no request (or threw) leaves its transaction open for the next.
        if (!inTransaction) {
            manager->beginChanges();
            inTransaction = true;
            manager->runDeferredCallbacks();
        }
    }
    // Closes the edit's transaction as the engine's reader closes a request's.
    void endTransaction()
    {
        if (!inTransaction)
            return;
        inTransaction = false;
        manager->runDeferredCallbacks();
        manager->endChanges();
    }

    std::mt19937 random;
    olvest::client::ClientReadOptions readOptions{*this};
    olvest::core::EventDrivenThread thread{"Edited copy", 1};
    SmartPtr<olvest::core::DefaultObjectManager> manager{new olvest::core::DefaultObjectManager()};
    SmartPtr<ModelObject> root;
    std::int32_t nextId = 1;
    bool inTransaction = false;
    olvest::core::ClassDefinition* deviceChain = nullptr;
    olvest::core::ClassDefinition* mixer = nullptr;
    olvest::core::ClassDefinition* track = nullptr;
    olvest::core::ClassDefinition* nestedChain = nullptr;
    olvest::core::ClassDefinition* trackGroup = nullptr;
    std::vector<olvest::core::ClassDefinition*> events;
    std::vector<ModelObject*> objects;
    std::vector<SmartPtr<ModelObject>> kept;             // beside objects
    std::vector<bool> touching;                          // beside objects: touches(object)
    std::unordered_map<ModelObject*, std::size_t> place; // an object's index in objects
    std::size_t initialObjects = 0;
    std::unordered_map<const olvest::core::ClassDefinition*, ClassFacts> facts;
    std::vector<List> lists[kinds];
    std::vector<List> held;
    std::vector<SmartPtr<olvest::protocol::Request>> requests;
    bool refusedNow = false;
    // The rough mix: removals and replacements that leave references, items taken out and moved,
    // copies with ids in use, undos, nulls.
    bool rough = false;
    // The object (a track) that no edit reaches, and what holds the tracks (where nulls are set).
    ModelObject* untouched = nullptr;
    ModelObject* tracksRoot = nullptr;
    struct Undo
    {
        std::int32_t owner;
        std::int32_t list;
        std::int32_t index;
        String data;
    };
    std::vector<Undo> undoable;
    // Tracks taken out to be put back later: where each was.
    struct Outside
    {
        std::int32_t owner;
        std::int32_t list;
        std::int32_t index;
        SmartPtr<ModelObject> item;
    };
    std::vector<Outside> outside;
    std::int64_t made = 0;
    std::int64_t refused = 0;
    std::vector<std::string> refusalReports;
};

std::vector<std::int32_t> DocumentEdits::idsOf(const std::string& className) const
{
    std::vector<std::int32_t> ids;
    for (ModelObject* object : model::test::graphObjects(copy_->root.get()))
        if (text(object->getDefinition()->getName()) == className)
            ids.push_back(object->getObjectId());
    return ids;
}

std::int32_t DocumentEdits::partOf(std::int32_t object, const std::string& member) const
{
    auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(copy_->member(object, member));
    if (!one)
        throw std::logic_error(member + " is no one-to-one member");
    ModelObject* target = one->getTarget(copy_->object(object));
    return target ? target->getObjectId() : 0;
}

std::int32_t DocumentEdits::itemOf(std::int32_t object, const std::string& list, std::int32_t index) const
{
    OneToManyRelationshipDefinition* many = copy_->list(object, list);
    if (index < 0 || index >= many->getCount(copy_->object(object)))
        throw std::logic_error("no item " + std::to_string(index) + " in " + list);
    return many->getItem(copy_->object(object), index)->getObjectId();
}

std::int32_t DocumentEdits::countOf(std::int32_t object, const std::string& list) const
{
    return copy_->list(object, list)->getCount(copy_->object(object));
}

std::int32_t DocumentEdits::memberIdOf(std::int32_t object, const std::string& member) const
{
    if (SmartPtr<olvest::core::Attribute> attribute =
            copy_->object(object)->getAttributeByName(String::fromUtf8(member.c_str())))
        return attribute->getDefinition()->getMemberId();
    return copy_->member(object, member)->getMemberId();
}

std::string DocumentEdits::copyData(std::int32_t item, const IdChoice& ids)
{
    return text(copy_->newCopyOf(copy_->object(item), ids));
}

DocumentEdits::Edit DocumentEdits::insertData(std::int32_t owner, const std::string& list,
                                              const std::string& data, std::int32_t index)
{
    copy_->start();
    auto insert = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
    insert->setObjectId(owner);
    insert->setRelationshipId(copy_->list(owner, list)->getMemberId());
    insert->setInsertIndex(index);
    insert->setObjectData(String::fromUtf8(data.c_str()));
    copy_->apply(insert);
    return copy_->finished({{}, "insert object data into " + list + " of " + std::to_string(owner)});
}

DocumentEdits::Edit DocumentEdits::insertCopy(std::int32_t owner, const std::string& list, std::int32_t item,
                                              std::int32_t index)
{
    Edit edit = insertData(owner, list, copyData(item), index);
    edit.what = "insert a copy of " + std::to_string(item) + " into " + list + " of " + std::to_string(owner);
    return edit;
}

// insert_item_with_id of `item` at `index` of `list` of `owner`, applied to the copy.
void DocumentEdits::applyInsertWithId(std::int32_t owner, const std::string& list, std::int32_t item,
                                      std::int32_t index)
{
    auto insert = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
    insert->setObjectId(owner);
    insert->setRelationshipId(copy_->list(owner, list)->getMemberId());
    insert->setInsertIndex(index);
    insert->setObjectIdToInsert(item);
    copy_->apply(insert);
}

DocumentEdits::Edit DocumentEdits::insertWithId(std::int32_t owner, const std::string& list,
                                                std::int32_t item, std::int32_t index)
{
    copy_->start();
    applyInsertWithId(owner, list, item, index);
    return copy_->finished(
        {{}, "insert " + std::to_string(item) + " into " + list + " of " + std::to_string(owner)});
}

DocumentEdits::Edit DocumentEdits::insertWithIdAndDelete(std::int32_t owner, const std::string& list,
                                                         std::int32_t item, std::int32_t index)
{
    copy_->start();
    applyInsertWithId(owner, list, item, index);
    auto remove = olvest::protocol::DeleteItemChangeRequest::newInstance();
    remove->setObjectId(owner);
    remove->setRelationshipId(copy_->list(owner, list)->getMemberId());
    remove->setIndexToRemove(index);
    copy_->apply(remove);
    return copy_->finished({{},
                            "insert " + std::to_string(item) + " into " + list + " of " +
                                std::to_string(owner) + " and delete it"});
}

olvest::core::ModelObject* DocumentEdits::objectWithId(std::int32_t id) const
{
    return copy_->object(id);
}

std::string DocumentEdits::newObjectData(ModelObject* made)
{
    return text(copy_->newCopyOf(made));
}

DocumentEdits::Edit DocumentEdits::removeItem(std::int32_t owner, const std::string& list, std::int32_t index)
{
    copy_->start();
    auto request = olvest::protocol::RemoveItemChangeRequest::newInstance();
    request->setObjectId(owner);
    request->setRelationshipId(copy_->list(owner, list)->getMemberId());
    request->setIndexToRemove(index);
    copy_->apply(request);
    return copy_->finished(
        {{}, "remove item " + std::to_string(index) + " of " + list + " of " + std::to_string(owner)});
}

DocumentEdits::Edit DocumentEdits::deleteItem(std::int32_t owner, const std::string& list, std::int32_t index)
{
    copy_->start();
    auto request = olvest::protocol::DeleteItemChangeRequest::newInstance();
    request->setObjectId(owner);
    request->setRelationshipId(copy_->list(owner, list)->getMemberId());
    request->setIndexToRemove(index);
    copy_->apply(request);
    return copy_->finished(
        {{}, "delete item " + std::to_string(index) + " of " + list + " of " + std::to_string(owner)});
}

DocumentEdits::Edit DocumentEdits::composite(const std::vector<Step>& steps, const std::string& what)
{
    copy_->start();
    auto whole = olvest::protocol::CompositeRequest::create();
    for (const Step& step : steps) {
        const std::int32_t list = copy_->list(step.owner, step.list)->getMemberId();
        SmartPtr<olvest::protocol::OneToManyRelationshipChangeRequest> request;
        if (step.kind == Step::insertWithId) {
            auto insert = olvest::protocol::InsertItemWithIdChangeRequest::newInstance();
            insert->setInsertIndex(step.index);
            insert->setObjectIdToInsert(step.item);
            request = insert;
        } else if (step.kind == Step::insertCopy) {
            auto insert = olvest::protocol::InsertItemFromJSONDataChangeRequest::newInstance();
            insert->setInsertIndex(step.index);
            insert->setObjectData(copy_->newCopyOf(copy_->object(step.item)));
            request = insert;
        } else if (step.kind == Step::empty) {
            request = olvest::protocol::RemoveAllItemsChangeRequest::newInstance();
        } else {
            SmartPtr<olvest::protocol::RemoveItemChangeRequest> out;
            if (step.kind == Step::erase)
                out = olvest::protocol::DeleteItemChangeRequest::newInstance();
            else
                out = olvest::protocol::RemoveItemChangeRequest::newInstance();
            out->setIndexToRemove(step.index);
            request = out;
        }
        request->setObjectId(step.owner);
        request->setRelationshipId(list);
        whole->append(request.get());
        copy_->requests.push_back(request);
    }
    const olvest::protocol::ApplyOutcome outcome = olvest::protocol::applyReceived(*copy_, whole.get());
    copy_->refusedNow = !outcome.applied;
    if (copy_->refusedNow)
        copy_->refusalReports.push_back(text(outcome.failure));
    return copy_->finished({{}, what});
}

DocumentEdits::Edit DocumentEdits::replaceByCopy(std::int32_t owner, const std::string& member)
{
    const std::int32_t target = partOf(owner, member);
    copy_->start();
    auto request = olvest::protocol::SetPointerValueFromJSONDataChangeRequest::newInstance();
    request->setObjectId(owner);
    request->setPropertyId(copy_->member(owner, member)->getMemberId());
    request->setObjectData(copy_->newCopyOf(copy_->object(target)));
    copy_->apply(request);
    return copy_->finished({{}, "replace " + member + " of " + std::to_string(owner) + " by a copy"});
}

DocumentEdits::Edit DocumentEdits::setNull(std::int32_t owner, const std::string& member)
{
    copy_->start();
    copy_->apply(olvest::protocol::SetPointerValueToNullChangeRequest::create(
        owner, copy_->member(owner, member)->getMemberId()));
    return copy_->finished({{}, "set " + member + " of " + std::to_string(owner) + " to null"});
}

DocumentEdits::Edit DocumentEdits::setObject(std::int32_t owner, const std::string& member,
                                             std::int32_t target)
{
    copy_->start();
    copy_->apply(olvest::protocol::SetPointerValueToObjectChangeRequest::create(
        owner, copy_->member(owner, member)->getMemberId(), target));
    return copy_->finished(
        {{}, "set " + member + " of " + std::to_string(owner) + " to " + std::to_string(target)});
}

std::vector<DocumentEdits::ListItem> DocumentEdits::deletableItems() const
{
    std::vector<ListItem> items;
    for (ModelObject* owner : model::test::graphObjects(copy_->root.get())) {
        for (RelationshipDefinition* relationship : owner->getDefinition()->getRelationships()) {
            auto* many = dynamic_cast<OneToManyRelationshipDefinition*>(relationship);
            if (!many || !many->isStrong() || !many->canRemoveItems())
                continue;
            for (std::int32_t i = 0; i < many->getCount(owner); ++i)
                if (ModelObject* item = many->getItem(owner, i))
                    items.push_back({owner->getObjectId(), text(many->getName()), i, item->getObjectId(),
                                     text(item->getDefinition()->getName())});
        }
    }
    return items;
}

void DocumentEdits::useRoughMix() noexcept
{
    copy_->rough = true;
}

void DocumentEdits::keepUntouched(std::int32_t object)
{
    copy_->untouched = copy_->object(object);
}

bool DocumentEdits::lastApplied() const noexcept
{
    return !copy_->refusedNow;
}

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

const std::vector<std::string>& DocumentEdits::refusalReports() const noexcept
{
    return copy_->refusalReports;
}

std::int64_t DocumentEdits::made() const noexcept
{
    return copy_->made;
}

} // namespace kvl::kavel_engine::testsupport
