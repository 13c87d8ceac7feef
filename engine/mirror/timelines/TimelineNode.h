#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/PlannedNodeList.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

// The node of a timeline: the ordered rows of child nodes that the sequencers walk, one per child
// relation of its kind (rowCount), each owning its nodes. Timelines process nothing.
//
// Built on the model thread (rows filled through createChildNodes before the node is reachable);
// child commands and messages apply on the audio thread, where no row grows: the model thread
// counts what its posted commands will hold and sends larger rows with the batch (prepareRoom).
// Indexes from outside a row are ignored: an insert is clamped into the row, a removal that names
// neither the entry at its index nor any entry of the row changes nothing.
class TimelineNode : public EngineObjectNode
{
public:
    TimelineNode(core::EngineObject* object, std::int32_t rowCount);

    std::int32_t rowCount() const noexcept { return rowCount_; }
    const PlannedNodeList<EngineObjectNode>& row(std::int32_t r) const noexcept { return rows_[r]; }
    // Whether a child was ever planned into row r (any row for -1). Model thread.
    bool hadPlannedInsert(std::int32_t r = -1) const noexcept
    {
        return r < 0 ? plannedInsertRows_ != 0 : r < 32 && (plannedInsertRows_ >> r & 1u) != 0;
    }

    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // The timeline's component was removed (audio thread): every node of its rows is told, so that
    // the sequencers playing anything in the removed tree let go of it in this slice, before the
    // tree goes back to the model thread to be deleted.
    void removed() override;

protected:
    // Whether row `r` takes `child` (a row of events takes only event nodes).
    virtual bool accepts(std::int32_t, const EngineObjectNode* child) const { return child != nullptr; }
    // After a child went into row r at index, and before one leaves it.
    virtual void insertionHook(std::int32_t, EngineObjectNode*, std::int64_t) {}
    virtual void removalHook(std::int32_t, EngineObjectNode*, std::int64_t) {}

private:
    bool hasRow(std::int32_t r) const noexcept { return r >= 0 && r < rowCount_; }

    std::int32_t rowCount_;
    std::unique_ptr<PlannedNodeList<EngineObjectNode>[]> rows_;
    std::uint32_t plannedInsertRows_ = 0; // bit r: hadPlannedInsert(r); rows past 31 share bit 31
};

// A node that a timeline or an event holds in a named field: owned ones are deleted with the
// holder; replacing one drops the old pointer only (the old node's model object was released, so
// the node comes back through the component-removed path and is deleted there).
class OwnedNode
{
public:
    OwnedNode() noexcept = default;
    explicit OwnedNode(EngineObjectNode* node) noexcept : node_(node) {}
    OwnedNode(const OwnedNode&) = delete;
    OwnedNode& operator=(const OwnedNode&) = delete;
    ~OwnedNode();

    EngineObjectNode* get() const noexcept { return node_; }
    // The holder's component was removed: so was the held node's (audio thread).
    void tellRemoved() const
    {
        if (node_)
            node_->removed();
    }
    void replace(EngineObjectNode* node) noexcept { node_ = node; }

private:
    EngineObjectNode* node_ = nullptr;
};

} // namespace kvl::mirror
