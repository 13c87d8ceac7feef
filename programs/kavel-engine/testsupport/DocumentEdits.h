#pragma once
// The application's side of a user editing a playing document: a copy of the document the engine
// was served, and seeded random edits of it made as the protocol requests the application sends
// (one request each, a composite one where an edit takes several changes). Each request is applied
// to the copy as the engine's client applies it, so that the next edit names objects and indices
// that the engine's document holds too.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace olvest::core {
class ModelObject;
}

namespace kvl::kavel_engine::testsupport {

class DocumentEdits
{
public:
    // documentText: the document as the server serves it, every object with its id.
    DocumentEdits(const std::string& documentText, std::uint32_t seed);
    ~DocumentEdits();
    DocumentEdits(const DocumentEdits&) = delete;
    DocumentEdits& operator=(const DocumentEdits&) = delete;

    struct Edit
    {
        std::string request; // the JSON-like text for the server's "send"
        std::string what;    // e.g. "remove device 412 from chain 400"
    };
    // The next edit, already applied to the copy. Edits of objects, devices, chains, mixers, clips,
    // notes, automation points, tracks and sends: insert a copy of one, remove one (and what refers
    // to it, as the application does), replace one by a copy, move one.
    Edit next();

    // The rough mix from now on: besides the application's edits, removals and replacements that
    // leave the references to what goes, items taken out (kept by id) as their copies go in, items
    // moved into another list while the first one's companion still names them, copies that keep
    // ids in use, undos of deletions with the deleted ids, nulls for nullable members of the
    // tracks' objects, and tracks taken out (kept by id), edited inside while out, and put back
    // (into their list, or another) some edits later.
    void useRoughMix() noexcept;
    // No edit reaches `object` (a track) from now on: nothing inside it, nothing it lies in, and
    // no reference it holds, is edited.
    void keepUntouched(std::int32_t object);

    // Edits whose request the copy refused (the engine refuses the same one).
    std::int64_t refused() const noexcept;
    // The copy's report of each refusal, in order: the engine refuses the same requests, no more,
    // for the same reasons (a copy keeping ids, an undo meeting an object that took one of them).
    const std::vector<std::string>& refusalReports() const noexcept;
    std::int64_t made() const noexcept;

    // Edits a test names, one request each, applied to the copy as next() applies its own. Objects
    // are named by id and members by name ("devices", "mixer"); a name the object does not have, or
    // an index outside its list, throws std::logic_error.
    //
    // The ids of the objects of a class (its name in the module, "track"), in the order of the
    // document's text.
    std::vector<std::int32_t> idsOf(const std::string& className) const;
    // The id of what a one-to-one member holds (0 for null), or of a list's item.
    std::int32_t partOf(std::int32_t object, const std::string& member) const;
    std::int32_t itemOf(std::int32_t object, const std::string& list, std::int32_t index) const;
    std::int32_t countOf(std::int32_t object, const std::string& list) const;
    // The member's id in the schema.
    std::int32_t memberIdOf(std::int32_t object, const std::string& member) const;
    // The object data of a copy of `item` as the application writes it, each object of the copy
    // with the id that ids(original id, a fresh id) answers: a fresh one by default.
    using IdChoice = std::function<std::int32_t(std::int32_t original, std::int32_t fresh)>;
    std::string copyData(std::int32_t item, const IdChoice& ids = {});
    // insert_item_from_JSON_data of object data, and of a copy of `item` with fresh ids.
    Edit insertData(std::int32_t owner, const std::string& list, const std::string& data, std::int32_t index);
    Edit insertCopy(std::int32_t owner, const std::string& list, std::int32_t item, std::int32_t index);
    // insert_item_with_id.
    Edit insertWithId(std::int32_t owner, const std::string& list, std::int32_t item, std::int32_t index);
    // A taken-out item put back and deleted in one edit (a composite request): it never plays again.
    Edit insertWithIdAndDelete(std::int32_t owner, const std::string& list, std::int32_t item,
                               std::int32_t index);
    // The copy's object with this id, for an object made elsewhere to refer to.
    olvest::core::ModelObject* objectWithId(std::int32_t id) const;
    // The object data of an object made elsewhere (an ObjectMaker's, outside the document), as the
    // application writes a new object: each of its objects with a fresh id, what it refers to in
    // the document by that object's id.
    std::string newObjectData(olvest::core::ModelObject* made);
    // remove_item (taken out, kept by id) or delete_item (gone with its tree).
    Edit removeItem(std::int32_t owner, const std::string& list, std::int32_t index);
    Edit deleteItem(std::int32_t owner, const std::string& list, std::int32_t index);
    // set_pointer_value_from_JSON_data with a copy of what the member holds (fresh ids), and
    // set_pointer_value_to_null.
    Edit replaceByCopy(std::int32_t owner, const std::string& member);
    Edit setNull(std::int32_t owner, const std::string& member);
    // set_pointer_value_to_object: the member then names the object with id `target`.
    Edit setObject(std::int32_t owner, const std::string& member, std::int32_t target);

    // One request of an edit that a test spells out as a composite request, on list `list` of
    // `owner`: the item at `index` taken out (kept by id) or deleted, the object with id `item`
    // inserted at `index` (or a copy of it with fresh ids, as object data), or the list emptied
    // (its items deleted).
    struct Step
    {
        enum Kind { takeOut, erase, insertWithId, insertCopy, empty };
        Kind kind;
        std::int32_t owner;
        std::string list;
        std::int32_t index = 0;
        std::int32_t item = 0;
    };
    // The steps as one composite request, applied to the copy as the engine applies a received one:
    // as a whole (the lists' bounds judged once it is over, a failing step ending it).
    Edit composite(const std::vector<Step>& steps, const std::string& what);

    // An item of a list that a delete request may name: strong lists whose items may be removed.
    struct ListItem
    {
        std::int32_t owner = 0;
        std::string list;
        std::int32_t index = 0;
        std::int32_t item = 0;
        std::string className; // the item's class in its module ("track")
    };
    // Every such item of the document, in the order of the document's text (owners first).
    std::vector<ListItem> deletableItems() const;

    // Whether the copy applied the last edit made.
    bool lastApplied() const noexcept;

private:
    void applyInsertWithId(std::int32_t owner, const std::string& list, std::int32_t item,
                           std::int32_t index);

    struct Copy;
    std::unique_ptr<Copy> copy_;
};

} // namespace kvl::kavel_engine::testsupport
