#pragma once

namespace olvest::core {

class ModelElement;
class ModelObject;

// What manages a tree of model objects, as the tree sees it: the thread that may touch it. Every
// managed root is entered with its manager in one process-wide map; an element finds its manager
// by walking up to an entered root. Managers are entered and left on the threads that create and
// destroy them while their threads read the map, so the map is locked.
class TreeManager
{
public:
    TreeManager(const TreeManager&) = delete;
    TreeManager& operator=(const TreeManager&) = delete;

    // True when called on the thread that may touch the manager's tree.
    virtual bool isOnManagerThread() const = 0;

    // The manager of the tree that element lies in (a member handle: its owner's), or null for an
    // element outside every managed tree.
    static TreeManager* of(const ModelElement* element);

protected:
    TreeManager() = default;
    virtual ~TreeManager() = default;

    // Enters root with this manager, in place of any earlier manager of the same root.
    void manage(const ModelObject* root);
    // Takes root out of the map if this manager is the one entered for it.
    void release(const ModelObject* root);
};

} // namespace olvest::core
