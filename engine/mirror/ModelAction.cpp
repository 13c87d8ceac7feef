#include "engine/mirror/ModelAction.h"

#include <memory>
#include <new>

namespace kvl::mirror {

ModelAction::~ModelAction()
{
    delete arguments;
}

ModelActionPool::ModelActionPool(std::int32_t capacity) : blocks_(sizeof(Slot), capacity)
{
    static_assert(alignof(Slot) <= 64, "the pool's array is 64-byte aligned and its blocks laid end to end");
}

ModelAction* ModelActionPool::take(ModelActionTarget* target, std::int32_t code) noexcept
{
    void* block = blocks_.tryAllocate();
    if (!block) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return &(new (block) Slot(target, code))->action;
}

void ModelActionPool::giveBack(ModelAction* action) noexcept
{
    // The record is the slot's first member: its address is the slot's.
    auto* slot = reinterpret_cast<Slot*>(action);
    slot->action.arguments = nullptr; // inline, not the record's to delete
    std::destroy_at(slot);
    blocks_.release(slot);
}

} // namespace kvl::mirror
