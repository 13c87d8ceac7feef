/*
 * Checks model paths in both directions over one small document tree: an element's path must print
 * the expected text, and resolving that path from the document must lead back to the element. The
 * fixture builds the tree anew for each test, so a test may remove tracks or the transport without
 * disturbing the others. The last test keeps paths while the tree changes under them, or builds
 * paths by hand that no element has, and expects resolving to fail.
 */
#include "olvest/core/objects/ModelPath.h"

#include "olvest/core/attributes/Attribute.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

using test::text;

// doc with tracks [a, b], b's clips [c], a transport, and b focused.
class ModelPathTest : public ::testing::Test
{
protected:
    // The insert positions fix the expected texts below: b goes in at 1, so everything under it
    // starts with "tracks#1". Although b is also the focus, its path runs through tracks.
    ModelPathTest()
    {
        doc->insertTrack(a.get(), 0);
        doc->insertTrack(b.get(), 1);
        b->insertClip(c.get(), 0);
        doc->setTransport(transport.get());
        doc->setFocus(b.get());
    }

    // Declared first because the initialisers below call it; the pointers to its objects are
    // released before it is destroyed.
    studio::Studio studio;
    SmartPtr<studio::Document> doc = studio.document();
    SmartPtr<studio::Track> a = studio.track("a");
    SmartPtr<studio::Track> b = studio.track("b");
    SmartPtr<studio::Clip> c = studio.clip("c");
    SmartPtr<studio::Transport> transport = studio.transport();
};

TEST_F(ModelPathTest, ElementsWriteTheirPathsAndResolveBackToThemselves)
{
    // One element with its expected text by member names and by member ids.
    struct Case
    {
        const char* name;
        SmartPtr<ModelElement> element;
        const char* names;
        const char* ids;
    };
    // The two texts pair up step by step: "tracks#1/clips#0/name" is "50#1/67#0/80", with the same
    // indexes in both. The one-to-one handles keep their name in the id form too.
    const Case cases[] = {
        {"root", doc, "", ""},
        {"second track", b, "tracks#1", "50#1"},
        {"attribute of a track", b->getAttributeByName("name"), "tracks#1/name", "50#1/60"},
        {"clip of a track", c, "tracks#1/clips#0", "50#1/67#0"},
        {"attribute of a clip", c->getAttributeByName("name"), "tracks#1/clips#0/name", "50#1/67#0/80"},
        {"strong one-to-one target", transport, "transport", "51"},
        {"one-to-one handle of the root", doc->getRelationshipByName("transport"), "$transport",
         "$transport"},
        {"one-to-one handle below the root", doc->getRelationshipByName("focus"), "$focus", "$focus"},
        {"one-to-many handle", b->getRelationshipByName("clips"), "tracks#1/clips", "50#1/67"},
        {"operation", b->getMemberByName("set_volume"), "tracks#1/set_volume", "50#1/66"},
        {"implicit id", a->getAttributeById(14), "tracks#0/managed_object_ID", "50#0/14"},
    };
    // Inside the loop c is the case and hides the fixture's clip of the same name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<ModelPath> path = c.element->getPath();
        EXPECT_EQ(text(path->toText(false)), c.names);
        EXPECT_EQ(text(path->toString()), c.names);
        EXPECT_EQ(text(path->toText(true)), c.ids);
        SmartPtr<ModelElement> resolved = path->resolve(doc.get());
        // Stops the test before a null result is dereferenced; the remaining cases are then not
        // run.
        ASSERT_TRUE(resolved);
        // Compared by equals rather than by address, so a case does not depend on getting the same
        // handle object back.
        EXPECT_TRUE(resolved->equals(c.element.get()));
        // The path is fetched a second time, so equality is tested between separately requested
        // paths.
        EXPECT_TRUE(path->equals(c.element->getPath().get()));
        EXPECT_FALSE(path->differs(c.element->getPath().get()));
    }
    // By address, since all roots share one path object.
    EXPECT_EQ(doc->getPath().get(), RootPath::instance());
    // These differ in the index alone: tracks#0 against tracks#1.
    EXPECT_FALSE(a->getPath()->equals(b->getPath().get()));
    EXPECT_TRUE(a->getPath()->differs(b->getPath().get()));
}

TEST_F(ModelPathTest, ObjectTextEndsWithItsPath)
{
    EXPECT_TRUE(text(c->toString()).ends_with("path = tracks#1/clips#0"));
    // The root's path text is empty, so nothing may follow the equals sign and its space.
    EXPECT_TRUE(text(doc->toString()).ends_with("path = "));
    EXPECT_NE(text(doc->toString()).find('@'), std::string::npos);
}

TEST_F(ModelPathTest, StepsBeyondTheTreeAreRefused)
{
    // tracks#5 with two tracks.
    SmartPtr<ModelPath> path = base::core::makeCounted<IndexedMemberPath>(
        RootPath::instance(), studio.module->document->tracks.get(), 5);
    // Caught by hand because the index and the message are checked too, not just the type.
    try {
        path->resolve(doc.get());
        ADD_FAILURE();
    } catch (const PathIndexOutOfRangeException& failure) {
        EXPECT_EQ(failure.getIndex(), 5);
        EXPECT_EQ(text(failure.getMessage()), "Path index out of range");
    }
    SmartPtr<ModelPath> negative = base::core::makeCounted<IndexedMemberPath>(
        RootPath::instance(), studio.module->document->tracks.get(), -1);
    // Making the path with -1 succeeds; the index is judged when the path is resolved.
    EXPECT_THROW(negative->resolve(doc.get()), PathIndexOutOfRangeException);

    // A path recorded before the tree changed: the second track is gone.
    SmartPtr<ModelPath> clipPath = c->getPath();
    // Only a remains, at 0, so the recorded tracks#1 already fails at its first step, before
    // clips#0 is looked at.
    doc->removeTrack(1, true);
    EXPECT_THROW(clipPath->resolve(doc.get()), PathIndexOutOfRangeException);

    // A step through an empty one-to-one relationship, or into an object of another class.
    SmartPtr<ModelPath> tempo = base::core::makeCounted<MemberPath>(
        transport->getPath().get(), studio.module->transport->findMemberByName("tempo"));
    // The tempo path had to be made before this line, while the transport's own path was still
    // "transport".
    doc->setTransport(nullptr);
    // Taken out of the document, the transport is the root of its own tree and its path is empty.
    EXPECT_EQ(SmartPtr<ModelPath>(transport->getPath())->toText(false).toUtf8(), "");
    // An empty relationship as the last step gives null, while the tempo path below, which must
    // step through it, throws.
    EXPECT_EQ(
        SmartPtr<ModelElement>(SmartPtr<ModelPath>(new MemberPath(RootPath::instance(),
                                                                  studio.module->document->transport.get()))
                                   ->resolve(doc.get())),
        nullptr);
    EXPECT_THROW(tempo->resolve(doc.get()), PathLookupException);
    // Started at a track, the path fails at its first step, because transport is a member of the
    // document.
    EXPECT_THROW(tempo->resolve(a.get()), PathLookupException);
}

} // namespace
} // namespace olvest::core
