#pragma once

#include "kavel_core/ComponentEditorStateBase.h"

#include <cstdint>

namespace kvl::core {

class GenericModule;

// The editor state of one child component of a generic module, at the component's index: its
// inport connections and whether it runs one voice. It has no node of its own: the module posts
// the changes of its connections to the module's node, and hands a changed monophonic flag to the
// component. Outside a generic module nothing is posted. Model thread.
class ComponentEditorState : public ComponentEditorStateBase
{
public:
    using ComponentEditorStateBase::ComponentEditorStateBase;

    void insertInportConnection(InportConnection* item, std::int32_t index) override;
    void removeInportConnection(InportConnection* item, std::int32_t index, bool deleted = true) override;
    void clearInportConnections() override;
    void applyMonophonic(bool value) override;

private:
    GenericModule* module() const;
};

} // namespace kvl::core
