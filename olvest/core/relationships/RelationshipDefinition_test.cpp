/*
 * Checks relationship behaviour on two models: a studio document with its tracks, clips and
 * transport, and a small tree of test nodes. Changes are made through generated setters,
 * definitions or handles, and the tests then compare reference counts, parent links and recorded
 * text lines. Two records are kept apart: the change log is a listener on the document, while the
 * string log is written by objects as they are attached, detached or deleted. Later tests cover
 * count limits, reading, unsupported operations, recording and cloning.
 */
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/relationships/InvalidNumberOfObjectsInOneToManyRelationshipException.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <functional>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using studio::Document;
using studio::Track;
using test::illegalState;

using test::text;

// Member order matters: the document is made from the studio, so the studio must be declared
// first, and it is destroyed last.
class RelationshipTest : public ::testing::Test
{
protected:
    RelationshipTest()
    {
        doc->addModelChangeListener(&changes);
        doc->log = &log;
    }
    ~RelationshipTest() override
    {
        // The listener has to go here, since changes is destroyed before doc. The null check is
        // needed because the test that loops over the kinds ends with doc set to null.
        if (doc)
            doc->removeModelChangeListener(&changes);
    }

    studio::DocumentClass& documentClass() const { return *studio.module->document; }

    studio::Studio studio;
    SmartPtr<Document> doc = studio.document();
    studio::ChangeLog changes;
    std::vector<std::string> log;
};

// What each kind does with a target that the application hands over: strong and shared count it,
// only strong makes it a child (parent link, children list, observers told); every kind reports
// the change to the listeners of the owner and its ancestors.
TEST_F(RelationshipTest, KindsDecideReferencesParentsAndObservers)
{
    // One row per pairing of shape and kind. counted expects one more reference on the target,
    // child expects a parent, an entry in the children list and an attach line, and event is the
    // full text the change listener must record.
    struct Case
    {
        const char* relationship;
        const base::core::String* kind;
        bool counted;
        bool child;
        const char* event;
    };
    const Case cases[] = {
        {"transport", RelationshipDefinition::strongKind(), true, true, "set transport to x deleting"},
        {"pinned", RelationshipDefinition::sharedKind(), true, false, "set pinned to x deleting"},
        {"focus", RelationshipDefinition::weakKind(), false, false, "set focus to x deleting"},
        {"tracks", RelationshipDefinition::strongKind(), true, true, "insert x into tracks at 0"},
        {"favourites", RelationshipDefinition::sharedKind(), true, false, "insert x into favourites at 0"},
        {"recent", RelationshipDefinition::weakKind(), false, false, "insert x into recent at 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relationship);
        // Each case gets a fresh document, so that one child or one event can come from this
        // relationship alone. The new document has to be wired up again, as the constructor only
        // prepared the first one.
        doc = studio.document();
        doc->addModelChangeListener(&changes);
        doc->observing = true;
        doc->log = &log;
        changes.lines.clear();
        log.clear();

        auto* definition = documentClass().findRelationshipByName(c.relationship);
        // Stops the test on an unknown name, because the pointer is dereferenced on the next line.
        ASSERT_NE(definition, nullptr);
        EXPECT_EQ(definition->getKind(), c.kind);
        SmartPtr<studio::StudioObject> target;
        // Picks a target of the class the relationship accepts; a target of another class would be
        // refused with an exception instead of being stored.
        if (text(definition->getTargetClass()->getName()) == "transport")
            target = studio.transport("x");
        else
            target = studio.track("x");
        target->log = &log;
        // Taken before the change so that the checks compare differences and do not depend on how
        // many references the test itself holds.
        std::int32_t before = target->referenceCount();
        // The cast tells the two shapes apart: a one-to-one definition is set, and whatever is
        // left is treated as a list and gets the target at index 0.
        if (auto* one = dynamic_cast<OneToOneRelationshipDefinition*>(definition))
            one->setTargetThroughObject(doc.get(), target.get());
        else
            static_cast<OneToManyRelationshipDefinition*>(definition)->insertItem(doc.get(), target.get(), 0);

        // For pinned the difference is 1 although the target gets no parent; for focus it is 0,
        // since a plain pointer adds no reference.
        EXPECT_EQ(target->referenceCount() - before, c.counted ? 1 : 0);
        EXPECT_EQ(target->getParent(), c.child ? doc.get() : nullptr);
        std::vector<ModelObject*> children;
        doc->getChildren(children);
        EXPECT_EQ(children.size(), c.child ? 1u : 0u);
        EXPECT_EQ(changes.lines, std::vector<std::string>{c.event});
        EXPECT_EQ(log, c.child ? std::vector<std::string>{"attach x to doc"} : std::vector<std::string>{});
        EXPECT_EQ(definition->getCount(doc.get()), 1);
        EXPECT_EQ(definition->getItem(doc.get(), 0), target.get());
        doc->removeModelChangeListener(&changes);
        // Drops the document while the local pointer keeps the target alive, so the count can be
        // read afterwards. It must be back at its earlier value for every kind, which shows that
        // counted fields give up exactly the reference they took.
        doc = nullptr;
        EXPECT_EQ(target->referenceCount(), before) << "released with its owner";
    }
}

TEST_F(RelationshipTest, ChangesBubbleToTheRootAndObserversHearDeepestFirst)
{
    doc->observing = true;
    SmartPtr<Track> track = studio.track("t");
    track->log = &log;
    SmartPtr<studio::Clip> clip = studio.clip("c");
    clip->log = &log;
    // The track is not in the document yet, so this insertion reaches neither log. Inserting the
    // track then announces the whole subtree, clip c before track t.
    track->insertClip(clip.get(), 0);
    doc->insertTrack(track.get(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"attach c to doc", "attach t to doc"}));

    SmartPtr<studio::Clip> second = studio.clip("d");
    track->insertClip(second.get(), 1);
    // The listener sits on the document but hears changes made to the track's own list. Removing c
    // shifts d to index 0, and c survives through the local pointer.
    track->removeClip(0, false);
    EXPECT_EQ(changes.lines,
              (std::vector<std::string>{"insert t into tracks at 0", "insert d into clips at 1",
                                        "remove c from clips at 0"}));
    EXPECT_EQ(clip->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), track.get());
    EXPECT_EQ(log.back(), "detach c to doc");

    changes.lines.clear();
    doc->clearTracks();
    // Clearing is reported as a line of its own, not as a removal with an index, and the string
    // log names it a delete where removeClip above gave a detach.
    EXPECT_EQ(changes.lines, std::vector<std::string>{"clear tracks"});
    EXPECT_EQ(track->getParent(), nullptr);
    EXPECT_EQ(log.back(), "delete t to doc");
}

TEST_F(RelationshipTest, BadIndexesAndTargetsFromOutsideAreRefused)
{
    SmartPtr<Track> a = studio.track("a");
    doc->insertTrack(a.get(), 0);
    changes.lines.clear();
    auto* tracks = documentClass().tracks.get();
    SmartPtr<Track> b = studio.track("b");

    // With one track in the list, insertion accepts 0 and 1, while reading and removal accept only
    // 0. So 2 is the first index that all three refuse, next to a negative one and the largest
    // 32-bit value.
    for (std::int32_t index : {-1, 2, 2147483647}) {
        SCOPED_TRACE(index);
        EXPECT_THROW(tracks->insertItem(doc.get(), b.get(), index), IndexOutOfRangeException);
        EXPECT_THROW(doc->tracksHandle.get(index), IndexOutOfRangeException);
        EXPECT_THROW(tracks->removeItem(doc.get(), nullptr, index, true), IndexOutOfRangeException);
    }
    // Index 1 is checked apart from the loop because it is valid for insertion, as the end of this
    // test shows, but not for removal.
    EXPECT_THROW(tracks->removeItem(doc.get(), nullptr, 1, true), IndexOutOfRangeException);
    // Caught by hand so that the message, index and count can be inspected; ADD_FAILURE covers the
    // case where nothing is thrown.
    try {
        tracks->getItem(doc.get(), 1);
        ADD_FAILURE();
    } catch (const IndexOutOfRangeException& failure) {
        EXPECT_EQ(
            text(failure.getMessage()),
            "Index 1 out of range (1 items) in one to many relationship tracks in class studio.document");
        EXPECT_EQ(failure.getIndex(), 1);
        EXPECT_EQ(failure.getCount(), 1);
    }
    // A target of the wrong class, and null for a strong list.
    EXPECT_THROW(documentClass().transport->setTargetThroughObject(doc.get(), b.get()),
                 IllegalArgumentException);
    EXPECT_THROW(tracks->insertItem(doc.get(), studio.transport().get(), 0), IllegalArgumentException);
    EXPECT_THROW(tracks->insertItem(doc.get(), nullptr, 0), NullValueNotAllowedException);

    // None of the refused calls may leave a trace: no event, no extra track and no transport.
    EXPECT_EQ(changes.lines, std::vector<std::string>{});
    EXPECT_EQ(doc->tracks.size(), 1u);
    EXPECT_EQ(doc->transport, nullptr);

    // An index equal to the count appends, giving a, b. Removing index 0 then leaves b in first
    // place.
    tracks->insertItem(doc.get(), b.get(), 1);
    tracks->removeItem(doc.get(), a.get(), 0, true);
    EXPECT_EQ(doc->tracks.size(), 1u);
    EXPECT_EQ(doc->tracks[0], b.get());
}

// A strong insert or set of the owner itself or of one of its ancestors would make the tree hold
// itself; it is refused before anything changes, through the generated setters and the
// definitions alike.
TEST(RelationshipCycles, AnOwnerOrAncestorIsRefusedAsAStrongTarget)
{
    test::TestModel model;
    SmartPtr<test::Node> root = model.newNode();
    SmartPtr<test::Node> middle = model.newNode();
    SmartPtr<test::Node> leaf = model.newNode();
    // Builds a chain of three levels, with middle in root's items and leaf as middle's child, so
    // that both relationship shapes lie on the path from leaf up to root.
    root->insertItem(middle.get(), 0);
    middle->setChild(leaf.get());
    OneToManyRelationshipDefinition* items = model.module->nodeClass->itemsRelationship.get();
    OneToOneRelationshipDefinition* child = model.module->nodeClass->childRelationship.get();

    // Wrapping each change in a function lets generated setters and definition calls go through
    // the same checks.
    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"root into its own items", [&] { root->insertItem(root.get(), 0); }},
        {"root into a grandchild's items", [&] { leaf->insertItem(root.get(), 0); }},
        {"root as a grandchild's child", [&] { leaf->setChild(root.get()); }},
        {"a node as its own child", [&] { leaf->setChild(leaf.get()); }},
        {"through the definitions", [&] { items->insertItem(middle.get(), root.get(), 0); }},
        {"through the definitions", [&] { child->setTargetThroughObject(leaf.get(), middle.get()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.change(), IllegalArgumentException);
        // The cases share one tree, so every refusal must leave it exactly as built or the
        // following cases would start from a different shape.
        EXPECT_EQ(root->getParent(), nullptr);
        EXPECT_EQ(root->items.size(), 1u);
        EXPECT_EQ(leaf->items.size(), 0u);
        EXPECT_EQ(leaf->child, nullptr);
        EXPECT_EQ(middle->child, leaf);
    }
    // A weak link to an ancestor stays allowed.
    leaf->link = root.get();
    // The root is still found through the parent links, which the weak link did not touch.
    EXPECT_EQ(leaf->getRoot(), root.get());
}

TEST_F(RelationshipTest, CountsOutsideTheLimitsAreRefused)
{
    // "macros": exactly 8.
    using Macros = OneToManyRelationshipField<Document, &Document::tracks, &Document::tracksHandle>;
    // The field template needs some storage to name, so it borrows the document's tracks. Only the
    // limits are examined, and no document is read or changed through this definition.
    SmartPtr<Macros> definition(new Macros({.name = "macros",
                                            .id = 90,
                                            .kind = RelationshipDefinition::strongKind(),
                                            .elementName = "macro",
                                            .declaringClass = &documentClass(),
                                            .targetClass = studio.module->track.get(),
                                            .minCount = 8,
                                            .maxCount = 8}));
    Macros& macros = *definition;
    macros.checkCount(8);
    // With minimum and maximum both 8, the values 7 and 9 lie just outside on either side, and 0
    // shows that an empty list gets no exemption.
    for (std::int64_t count : {7, 9, 0}) {
        try {
            macros.checkCount(count);
            ADD_FAILURE() << count;
        } catch (const InvalidNumberOfObjectsInOneToManyRelationshipException& failure) {
            EXPECT_EQ(failure.getCount(), count);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test that leaves the class name at the end of the message open.
            EXPECT_EQ(text(failure.getMessage())
                          .rfind("Invalid number of objects (" + std::to_string(count) +
                                     ") found in one to many relationship macros in class ",
                                 0),
                      0u);
        }
    }
    documentClass().tracks->checkCount(0);
    // Tracks has neither a minimum nor a limit that this count reaches, in contrast to macros.
    documentClass().tracks->checkCount(100000);
    EXPECT_FALSE(documentClass().tracks->isRequired());
    EXPECT_TRUE(macros.isRequired());
    // The minimum of 0 follows from transport being nullable, whereas the maximum is 1 for any
    // one-to-one relationship.
    EXPECT_EQ(documentClass().transport->getMinCount(), 0u);
    EXPECT_EQ(documentClass().transport->getMaxCount(), 1u);
}

TEST_F(RelationshipTest, ReadTargetsAreStoredWithParentLinksForStrongOnly)
{
    SmartPtr<studio::Transport> transport = studio.transport();
    SmartPtr<Track> focus = studio.track("f");
    // storeTarget is the path for values that were read. It writes the field directly and links
    // the parent for the strong transport, but leaves the weak focus without one.
    documentClass().transport->storeTarget(doc.get(), transport.get());
    documentClass().focus->storeTarget(doc.get(), focus.get());
    EXPECT_EQ(transport->getParent(), doc.get());
    EXPECT_EQ(focus->getParent(), nullptr);
    EXPECT_EQ(doc->focus, focus.get());
    EXPECT_EQ(changes.lines, std::vector<std::string>{}) << "reading tells nobody";

    // Null items count for weak and shared lists; a strong list refuses them.
    documentClass().recent->appendItem(doc.get(), nullptr);
    // A null entry takes up a place in a weak list, so the count is 1, not 0.
    EXPECT_EQ(documentClass().recent->getCount(doc.get()), 1);
    EXPECT_THROW(documentClass().tracks->appendItem(doc.get(), nullptr), NullValueNotAllowedException);

    // Transport is nullable, so this returns without throwing and leaves the stored transport
    // alone.
    documentClass().transport->acceptNull();
    using Engine = OneToOneRelationshipField<OneToOneRelationshipDefinition, Document, &Document::transport,
                                             &Document::transportHandle>;
    // A required twin of transport over the same document field, so that nullability is what
    // differs in the checks below.
    SmartPtr<Engine> definition(new Engine({.name = "engine",
                                            .id = 91,
                                            .kind = RelationshipDefinition::strongKind(),
                                            .elementName = "engine",
                                            .declaringClass = &documentClass(),
                                            .targetClass = studio.module->transport.get(),
                                            .nullable = false}));
    Engine& required = *definition;
    EXPECT_THROW(required.acceptNull(), NullValueNotAllowedException);
    // The count comes from the relationship being required, decided before the field is looked at.
    EXPECT_EQ(required.getCount(doc.get()), 1);
    EXPECT_TRUE(required.isRequired());
}

// Appending read items: the list's own class and a subclass, past the list's first room, in
// order, each counted once and made a child; a null or foreign item is refused and leaves the list
// as it was.
TEST_F(RelationshipTest, AppendedItemsOfEveryClassAreCountedAndLinkedInOrder)
{
    test::TestModel testModel;
    SmartPtr<test::Node> owner = testModel.newNode();
    auto* items =
        static_cast<OneToManyRelationshipDefinition*>(testModel.module->nodeClass->itemsRelationship.get());
    std::vector<SmartPtr<test::Node>> appended;
    // Indexes 2, 5, 8, 11, 14 and 17 become special nodes, which makes six of the subclass among
    // thirteen plain ones and mixes the two throughout the list.
    for (int i = 0; i < 19; ++i) {
        appended.push_back(i % 3 == 2 ? SmartPtr<test::Node>(testModel.newSpecialNode())
                                      : testModel.newNode());
        items->appendItem(owner.get(), appended.back().get());
    }
    ASSERT_EQ(owner->items.size(), appended.size());
    for (std::size_t i = 0; i < appended.size(); ++i) {
        EXPECT_EQ(owner->items[i], appended[i]) << i;
        // One reference belongs to the appended vector and one to the owner's list; a third would
        // mean that an append or a move of the list's storage had leaked one.
        EXPECT_EQ(appended[i]->referenceCount(), 2) << i;
        // Compares with the address of the embedded handle, so each item must point at the owner's
        // own member and not at a separate handle object.
        EXPECT_EQ(appended[i]->getContainingRelationship(), &owner->itemsHandle) << i;
    }

    SmartPtr<test::Item> foreign = testModel.newItem();
    EXPECT_THROW(items->appendItem(owner.get(), nullptr), NullValueNotAllowedException);
    EXPECT_THROW(items->appendItem(owner.get(), foreign.get()), IllegalArgumentException);
    EXPECT_EQ(owner->items.size(), appended.size());
    // Only the local pointer still counts the refused item, so the failed append kept no reference
    // and set no link.
    EXPECT_EQ(foreign->referenceCount(), 1);
    EXPECT_EQ(foreign->getContainingRelationship(), nullptr);
}

TEST_F(RelationshipTest, FrameworkOperationsThatAClassDoesNotProvideAreIllegalStates)
{
    test::TestModel testModel;
    SmartPtr<test::Node> node = testModel.newNode();
    auto* link =
        static_cast<OneToOneRelationshipDefinition*>(testModel.module->nodeClass->linkRelationship.get());
    // The base definition answers true by default, so this relationship's own definition must say
    // otherwise.
    EXPECT_FALSE(link->isSettable());
    // The report joins the relationship's name to the fixed ending, which is why link appears in
    // the text.
    EXPECT_EQ(illegalState([&] { link->setTargetThroughObject(node.get(), nullptr); }),
              "Illegal state: link is not settable");
    // Goes through the handle instead of the definition, showing that the call is passed on and
    // ends in the same kind of report. The null listener is not what fails here.
    EXPECT_EQ(illegalState([&] { node->linkHandle.addValueListener(nullptr); }),
              "Illegal state: link is not observable");
    EXPECT_EQ(illegalState([&] { node->itemsHandle.setValue(nullptr); }),
              "Illegal state: Cannot set value of a 1-many relationship");
    EXPECT_EQ(illegalState([&] { documentClass().favourites->removeAllItems(doc.get()); }),
              "Illegal state: Cannot edit items");
}

TEST_F(RelationshipTest, SettingATargetFromTheEngineIsRecordedNotStored)
{
    // The recorder is handed to nothing, so it takes effect by being alive; it must exist before
    // setTarget is called.
    test::RecordingChangeRecorder recorder;
    SmartPtr<studio::Transport> transport = studio.transport();
    doc->transportHandle.setTarget(transport.get());
    EXPECT_EQ(recorder.records, std::vector<std::string>{"transport -> object"});
    // The handle's setTarget leaves a request for the application, so the field stays null until
    // the application applies it.
    EXPECT_EQ(doc->transport, nullptr);
}

// Cloning copies each relationship by its kind.
TEST_F(RelationshipTest, ClonesCopyTargetsByKind)
{
    // The two tracks differ in whether the clone root owns them: inside is in the strong tracks
    // list, while outside is reached through shared and weak relationships alone.
    SmartPtr<Track> inside = studio.track("inside");
    SmartPtr<Track> outside = studio.track("outside");
    SmartPtr<studio::Transport> transport = studio.transport();
    doc->insertTrack(inside.get(), 0);
    doc->setTransport(transport.get());
    doc->setFocus(inside.get());         // weak, inside the clone: its copy
    doc->setPinned(outside.get());       // shared, outside: copied with the clone
    doc->insertRecent(outside.get(), 0); // weak, outside: left out
    doc->insertFavourite(inside.get(), 0);

    SmartPtr<ModelObject> copy = doc->clone();
    auto* clone = static_cast<Document*>(copy.get());
    ASSERT_EQ(clone->tracks.size(), 1u);
    EXPECT_NE(clone->tracks[0], inside.get());
    EXPECT_EQ(clone->tracks[0]->getParent(), clone);
    EXPECT_EQ(clone->transport->getParent(), clone);
    // The weak focus must lead to the copied track. Pointing at the original would tie the clone
    // to the source document.
    EXPECT_EQ(clone->focus, clone->tracks[0].get());
    ASSERT_TRUE(clone->pinned);
    EXPECT_NE(clone->pinned, outside.get());
    // The copy of a shared target is held by the clone but gets no parent, as storeTarget links
    // strong targets alone.
    EXPECT_EQ(clone->pinned->getParent(), nullptr);
    EXPECT_TRUE(clone->recent.empty());
    ASSERT_EQ(clone->favourites.size(), 1u);
    // Tracks and favourites shared one object in the source and must share one copy in the clone,
    // not hold two.
    EXPECT_EQ(clone->favourites[0], clone->tracks[0]);
    EXPECT_EQ(clone->getParent(), nullptr);

    // An object below the root clones into a new root with its own subtree.
    inside->insertClip(studio.clip("c").get(), 0);
    // The clip inserted just before was a temporary, kept alive by the strong list. The track is
    // still in the document here, yet its copy must come out without a parent while the copied
    // clip belongs to the copied track.
    SmartPtr<ModelObject> trackCopy = inside->clone();
    EXPECT_EQ(trackCopy->getParent(), nullptr);
    EXPECT_EQ(static_cast<Track*>(trackCopy.get())->clips.size(), 1u);
    EXPECT_EQ(static_cast<Track*>(trackCopy.get())->clips[0]->getParent(), trackCopy.get());
}

} // namespace
} // namespace olvest::core
