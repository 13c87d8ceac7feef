/*
 * Follows paths from a start element to the element they name, and writes them as text. A path is
 * a chain of steps, each holding its parent path and a member definition, that ends at the shared
 * root. Both resolving and writing go to the parent first, so they run from the root outwards. In
 * the text "/" separates steps, "#" precedes an index and "$" marks a relationship itself.
 */
#include "olvest/core/objects/ModelPath.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/members/Member.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/StringBuilder.h"
#include "base/core/StringOutputStream.h"

namespace olvest::core {

namespace {

// The element at parent path as an object that holds member; a path that leads through an empty
// relationship, a handle, or an object of another class has no element here.
ModelObject* ownerFor(const ModelPath* parentPath, ModelElement* start, const MemberDefinition* member,
                      base::core::SmartPtr<ModelElement>& keep)
{
    // keep belongs to the caller and holds the element alive while the returned plain pointer is
    // in use, so it must live as long as that pointer.
    keep = parentPath->resolve(start);
    auto* object = dynamic_cast<ModelObject*>(keep.get());
    if (object && member->getOwnerClass() && object->isInstanceOf(member->getOwnerClass()))
        return object;
    // With nothing in the relationship child, for example, the path child/count fails with: Cannot
    // resolve count after "child": no object there.
    base::core::StringBuilder text("Cannot resolve ");
    text.appendString(member->getName());
    text.append(" after ");
    text.appendChar('"');
    text.appendString(parentPath->toText(false));
    text.appendChar('"');
    text.append(object ? ": the object has no such member" : ": no object there");
    throw PathLookupException(text.toString());
}

// "parent/" unless the parent is the root, then the member's id or name.
void writeStep(base::core::OutputStream& output, const ModelPath* parentPath, const MemberDefinition* member,
               bool useIds)
{
    // The root is recognised by address, so a path must start at the shared instance for its first
    // step to be written without a slash.
    if (parentPath != RootPath::instance()) {
        parentPath->write(output, useIds);
        output.writeCharacter('/');
    }
    // Id 0 counts as having no id, so the name is written even when ids are asked for.
    if (useIds && member->getMemberId() != 0) {
        base::core::StringBuilder id;
        id.appendInt(member->getMemberId());
        output.writeCharacters(id.toString());
    } else {
        output.writeCharacters(member->getName());
    }
}

} // namespace

bool ModelPath::equals(const ModelPath* other) const
{
    // Paths are equal when their id texts are; the step objects themselves are not compared.
    return other && toText(true) == other->toText(true);
}

base::core::String ModelPath::toText(bool useIds) const
{
    base::core::SmartPtr<base::core::StringOutputStream> output(new base::core::StringOutputStream());
    try {
        write(*output, useIds);
    } catch (const base::core::IOException& failure) {
        static ReportSite site{"ModelPath", __LINE__};
        reportIllegalState(failure.getMessage(), site);
    }
    // After a failed write, if the report returns, this is the text written up to the failure.
    return output->toString();
}

RootPath* RootPath::instance()
{
    static RootPath* path = [] {
        auto* root = new RootPath();
        root->addReference(); // shared for the life of the process
        return root;
    }();
    return path;
}

base::core::SmartPtr<ModelElement> RootPath::resolve(ModelElement* start) const
{
    // The recursion of the other steps ends here, with start itself, null included.
    return base::core::SmartPtr<ModelElement>(start);
}

MemberPath::MemberPath(ModelPath* parentPath, MemberDefinition* member)
    : parentPath_(parentPath), member_(member)
{
}

MemberPath::~MemberPath() = default;

base::core::SmartPtr<ModelElement> MemberPath::resolve(ModelElement* start) const
{
    base::core::SmartPtr<ModelElement> keep;
    ModelObject* owner = ownerFor(parentPath_.get(), start, member_.get(), keep);
    // A one-to-one relationship's step leads to its target, any other member's to its handle.
    auto* relationship = dynamic_cast<RelationshipDefinition*>(member_.get());
    // The target of a one-to-one relationship is its item 0. A missing target is not checked here;
    // a further step from it fails in ownerFor.
    if (relationship && relationship->isSingleObject())
        return base::core::SmartPtr<ModelElement>(relationship->getItem(owner, 0));
    return member_->createMember(owner);
}

void MemberPath::write(base::core::OutputStream& output, bool useIds) const
{
    writeStep(output, parentPath_.get(), member_.get(), useIds);
}

IndexedMemberPath::IndexedMemberPath(ModelPath* parentPath, RelationshipDefinition* relationship,
                                     std::int64_t index)
    : parentPath_(parentPath), relationship_(relationship), index_(index)
{
}

IndexedMemberPath::~IndexedMemberPath() = default;

base::core::SmartPtr<ModelElement> IndexedMemberPath::resolve(ModelElement* start) const
{
    base::core::SmartPtr<ModelElement> keep;
    ModelObject* owner = ownerFor(parentPath_.get(), start, relationship_, keep);
    std::int32_t count = relationship_->getCount(owner);
    // Tested in 64 bits before the cast: narrowed first, 4294967296 would become 0 and pick the
    // first item. With 3 items, 0 to 2 pass and 3 throws.
    if (index_ < 0 || index_ >= count)
        throw PathIndexOutOfRangeException(index_);
    return base::core::SmartPtr<ModelElement>(
        relationship_->getItem(owner, static_cast<std::int32_t>(index_)));
}

void IndexedMemberPath::write(base::core::OutputStream& output, bool useIds) const
{
    writeStep(output, parentPath_.get(), relationship_, useIds);
    base::core::StringBuilder index("#");
    index.appendInt64(index_);
    output.writeCharacters(index.toString());
}

OneToOneRelationshipPath::OneToOneRelationshipPath(ModelPath* parentPath,
                                                   RelationshipDefinition* relationship)
    : parentPath_(parentPath), relationship_(relationship)
{
}

OneToOneRelationshipPath::~OneToOneRelationshipPath() = default;

base::core::SmartPtr<ModelElement> OneToOneRelationshipPath::resolve(ModelElement* start) const
{
    base::core::SmartPtr<ModelElement> keep;
    ModelObject* owner = ownerFor(parentPath_.get(), start, relationship_, keep);
    // Leads to the handle of the relationship, where MemberPath would go on to the target.
    return relationship_->createMember(owner);
}

void OneToOneRelationshipPath::write(base::core::OutputStream& output, bool useIds) const
{
    // The relationship is written by name whatever useIds says, while the parent path follows it:
    // by name, link below child gives child$link.
    parentPath_->write(output, useIds);
    output.writeCharacter('$');
    output.writeCharacters(relationship_->getName());
}

} // namespace olvest::core
