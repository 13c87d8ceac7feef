#pragma once

#include "olvest/core/types/Type.h"

#include <map>

namespace olvest::core {

class ClassDefinition;
class Model;

// A declared name and its type.
class LocalVariableDeclaration : public base::core::Object
{
public:
    LocalVariableDeclaration(const base::core::String& name, Type* type) : name_(name), type_(type) {}
    ~LocalVariableDeclaration() override;

    base::core::String getName() const { return name_; }
    Type* getType() const noexcept { return type_.get(); }

private:
    base::core::String name_;
    base::core::SmartPtr<Type> type_;
};

// What a semantic check of an expression over objects of one class may refer to: the class and
// the declared local names.
class SemanticContext : public base::core::Object
{
public:
    explicit SemanticContext(ClassDefinition* classDefinition);
    ~SemanticContext() override;

    virtual ClassDefinition* getClassDefinition() const { return classDefinition_.get(); }
    // Null; nothing sets it.
    virtual SemanticContext* getParent() const { return parent_; }
    virtual Model* getModel() const;
    virtual void declare(const base::core::String& name, Type* type);
    // Replaces an earlier declaration of the same name.
    virtual void addDeclaration(LocalVariableDeclaration* declaration);
    virtual LocalVariableDeclaration* findDeclaration(const base::core::String& name) const;

private:
    base::core::SmartPtr<ClassDefinition> classDefinition_;
    SemanticContext* parent_ = nullptr;
    std::map<base::core::String, base::core::SmartPtr<LocalVariableDeclaration>> declarations_;
};

} // namespace olvest::core
