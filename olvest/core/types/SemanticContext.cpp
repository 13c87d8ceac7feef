/*
 * Keeps the names declared for one semantic check, each mapped to its typed declaration, and
 * reaches the model through the class being checked. The context holds a reference to each
 * declaration.
 */
#include "olvest/core/types/SemanticContext.h"

#include "olvest/core/definitions/ClassDefinition.h"

namespace olvest::core {

LocalVariableDeclaration::~LocalVariableDeclaration() = default;

SemanticContext::SemanticContext(ClassDefinition* classDefinition) : classDefinition_(classDefinition) {}

SemanticContext::~SemanticContext() = default;

Model* SemanticContext::getModel() const
{
    return classDefinition_ ? classDefinition_->getModel() : nullptr;
}

void SemanticContext::declare(const base::core::String& name, Type* type)
{
    addDeclaration(new LocalVariableDeclaration(name, type));
}

void SemanticContext::addDeclaration(LocalVariableDeclaration* declaration)
{
    declarations_[declaration->getName()].assign(declaration);
}

// The pointer is borrowed: replacing the declaration of that name may free it.
LocalVariableDeclaration* SemanticContext::findDeclaration(const base::core::String& name) const
{
    auto entry = declarations_.find(name);
    return entry == declarations_.end() ? nullptr : entry->second.get();
}

} // namespace olvest::core
