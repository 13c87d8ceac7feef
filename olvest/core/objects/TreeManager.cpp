/*
 * Finds the manager responsible for an element by climbing from it to the nearest entered root.
 * The map holds plain pointers and owns neither side, so a root must be released before it or its
 * manager is destroyed.
 */
#include "olvest/core/objects/TreeManager.h"

#include "olvest/core/objects/ModelObject.h"

#include <map>
#include <mutex>

namespace olvest::core {

namespace {

struct Roots
{
    std::mutex mutex;
    std::map<const ModelObject*, TreeManager*> managers;
};

Roots& roots()
{
    static auto* map = new Roots(); // never destroyed: managers may outlive static destruction
    return *map;
}

} // namespace

TreeManager* TreeManager::of(const ModelElement* element)
{
    if (!element)
        return nullptr;
    // An object may itself be the entered root, so the climb starts at it; a member handle starts
    // at its parent.
    const ModelObject* object = dynamic_cast<const ModelObject*>(element);
    if (!object)
        object = element->getParent();
    Roots& map = roots();
    std::lock_guard<std::mutex> lock(map.mutex);
    for (; object; object = object->getParent()) {
        auto entry = map.managers.find(object);
        if (entry != map.managers.end())
            return entry->second;
    }
    return nullptr;
}

void TreeManager::manage(const ModelObject* root)
{
    Roots& map = roots();
    std::lock_guard<std::mutex> lock(map.mutex);
    map.managers[root] = this;
}

void TreeManager::release(const ModelObject* root)
{
    Roots& map = roots();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto entry = map.managers.find(root);
    // If a second manager has since entered the same root, its entry stays.
    if (entry != map.managers.end() && entry->second == this)
        map.managers.erase(entry);
}

} // namespace olvest::core
