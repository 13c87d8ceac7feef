#pragma once

#include "base/core/Exception.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <cstdint>

namespace base::core {
class OutputStream;
}

namespace olvest::path_scanner {

// Base of the errors of model paths.
class ModelPathException : public base::core::Exception
{
public:
    explicit ModelPathException(const base::core::String& message,
                                const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    ModelPathException* clone() const override { return new ModelPathException(*this); }
};

} // namespace olvest::path_scanner

namespace olvest::core {

class MemberDefinition;
class ModelElement;
class RelationshipDefinition;

// A path that could not be resolved.
class PathLookupException : public path_scanner::ModelPathException
{
public:
    using ModelPathException::ModelPathException;
    PathLookupException* clone() const override { return new PathLookupException(*this); }
};

// "Path index out of range": a one-to-many step beyond the relationship's current items.
class PathIndexOutOfRangeException : public PathLookupException
{
public:
    explicit PathIndexOutOfRangeException(std::int64_t index)
        : PathLookupException("Path index out of range"), index_(index)
    {
    }
    PathIndexOutOfRangeException* clone() const override { return new PathIndexOutOfRangeException(*this); }

    std::int64_t getIndex() const noexcept { return index_; }

private:
    std::int64_t index_;
};

// Where an element (a model object or a member handle) lies in its tree: the members from the
// root to it, with the index at every one-to-many step. Text form: "/"-separated member names (or
// ids), "#index" after a one-to-many step, "$name" for a one-to-one relationship handle, so
// "tracks#1/name" and "$transport"; the root's text is empty. A path records positions when it is
// made and does not follow later changes. Immutable; built and resolved on the manager's thread,
// printed and compared anywhere.
class ModelPath : public base::core::Object
{
public:
    // The element this path denotes in the tree whose root is start. A step that finds no element
    // (an empty one-to-one relationship, a member the object's class lacks) raises
    // PathLookupException; an index beyond the items PathIndexOutOfRangeException.
    virtual base::core::SmartPtr<ModelElement> resolve(ModelElement* start) const = 0;
    // Appends the text; useIds writes member ids where they are not 0.
    virtual void write(base::core::OutputStream& output, bool useIds) const = 0;
    // Equal texts with ids.
    virtual bool equals(const ModelPath* other) const;
    virtual bool differs(const ModelPath* other) const { return !equals(other); }
    virtual base::core::String toText(bool useIds) const;
    base::core::String toString() const override { return toText(false); }
};

// The path of every root: empty text, resolves to the start element. One shared instance.
class RootPath : public ModelPath
{
public:
    static RootPath* instance();

    base::core::SmartPtr<ModelElement> resolve(ModelElement* start) const override;
    void write(base::core::OutputStream&, bool) const override {}

private:
    RootPath() = default;
};

// A member of the element at the parent path: an attribute, an operation, a one-to-many
// relationship handle, or the target of a one-to-one relationship.
class MemberPath : public ModelPath
{
public:
    MemberPath(ModelPath* parentPath, MemberDefinition* member);
    ~MemberPath() override;

    base::core::SmartPtr<ModelElement> resolve(ModelElement* start) const override;
    void write(base::core::OutputStream& output, bool useIds) const override;

    ModelPath* getParentPath() const noexcept { return parentPath_.get(); }
    MemberDefinition* getMemberDefinition() const noexcept { return member_.get(); }

private:
    base::core::SmartPtr<ModelPath> parentPath_;
    base::core::SmartPtr<MemberDefinition> member_;
};

// The item at index of a one-to-many relationship of the element at the parent path.
class IndexedMemberPath : public ModelPath
{
public:
    IndexedMemberPath(ModelPath* parentPath, RelationshipDefinition* relationship, std::int64_t index);
    ~IndexedMemberPath() override;

    base::core::SmartPtr<ModelElement> resolve(ModelElement* start) const override;
    void write(base::core::OutputStream& output, bool useIds) const override;

    ModelPath* getParentPath() const noexcept { return parentPath_.get(); }
    RelationshipDefinition* getMemberDefinition() const noexcept { return relationship_; }
    std::int64_t getIndex() const noexcept { return index_; }

private:
    base::core::SmartPtr<ModelPath> parentPath_;
    RelationshipDefinition* relationship_; // definitions outlive paths
    std::int64_t index_;
};

// The handle of a one-to-one relationship itself (not its target).
class OneToOneRelationshipPath : public ModelPath
{
public:
    OneToOneRelationshipPath(ModelPath* parentPath, RelationshipDefinition* relationship);
    ~OneToOneRelationshipPath() override;

    base::core::SmartPtr<ModelElement> resolve(ModelElement* start) const override;
    void write(base::core::OutputStream& output, bool useIds) const override;

    ModelPath* getParentPath() const noexcept { return parentPath_.get(); }
    RelationshipDefinition* getMemberDefinition() const noexcept { return relationship_; }

private:
    base::core::SmartPtr<ModelPath> parentPath_;
    RelationshipDefinition* relationship_; // definitions outlive paths
};

} // namespace olvest::core
