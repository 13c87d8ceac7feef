#pragma once
// The bench that apply-hook tests post through: an engine queue and context for the objects it
// makes, a recording node for an object of any engine class, and each committed batch read back
// as rows in the order the audio thread applied them.

#include "EngineTestModel.h"

#include "kavel_core/EngineObject.h"

#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace model::test {

// One typed argument of a message: a value, or a pointer (a block, an object, another node).
using Argument = std::variant<bool, std::int32_t, std::int64_t, float, double, const void*>;

struct Row
{
    const kvl::core::EngineObject* object = nullptr; // whose node the command reached
    kvl::mirror::EngineCommand::Type command{};
    std::int32_t id = 0;             // message number or relation
    std::int64_t index = 0;          // child commands, else 0
    std::vector<Argument> arguments; // messages; the child's model object for child commands

    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out);

// Applies the child commands among `rows` that reached `owner`'s node to `mirror`, a list of the
// children as the rows name them (their model objects), as the node applies them to its own list.
// Answers the first command that does not fit the mirror ("" when all fit); another command to
// `owner` is such a fault.
std::string replayChildCommands(const std::vector<Row>& rows, const kvl::core::EngineObject* owner,
                                std::vector<const void*>& mirror);

class HookBench
{
public:
    HookBench();
    ~HookBench();

    // A new object of the generated or hand-written class T, in this bench's engine.
    template <class T> base::core::SmartPtr<T> make()
    {
        engineModel();
        auto object = T::newInstance();
        object->setEngineContext(&context);
        return object;
    }
    // Whether a recording node owns the child nodes inserted into it: a module's node does; the
    // node of a weak list (a send's mixers) only refers to nodes that others own.
    enum class Children { owned, referenced };
    // Gives `object` (without a node yet) a node that records what reaches it.
    void giveNode(kvl::core::EngineObject& object, Children children = Children::owned);
    // A new object of class T whose createEngineNode makes a recording node, as the class's own
    // node class will: for hooks that build the nodes of the items they take in. Each node made so
    // is counted in nodesMade.
    template <class T> base::core::SmartPtr<T> makeWithNodeClass(Children children = Children::owned);
    // A new recording node for `object`, which keeps it as its node.
    kvl::mirror::EngineObjectNode* recordingNode(kvl::core::EngineObject& object, Children children);
    // Commits the open batch, applies it as the audio thread would at a slice's start and starts
    // the next slice (which hands it back), and answers what the recording nodes received, in
    // order; empty when nothing was posted.
    std::vector<Row> commit();

    // A message row of `object`.
    static Row message(const kvl::core::EngineObject& object, std::int32_t number,
                       std::vector<Argument> arguments)
    {
        return {&object, kvl::mirror::EngineCommand::Type::message, number, 0, std::move(arguments)};
    }

    // What a recorded message shows for an object it hands over to the node (made on the model
    // thread for the message, so its address says nothing).
    static const void* const handedOver;

    kvl::mirror::EngineCommandQueue queue;
    kvl::mirror::EngineContext context;
    // Told of each child command as it is posted to a recording node (the model thread's planned
    // structure), before the batch is committed; the row as commit will answer it.
    std::function<void(const Row&)> onPlanned;
    std::int32_t nodesMade = 0;

private:
    friend class RecordingNode;
    std::vector<Row> rows_;
};

// One row of a hook table: a change applied twice, what the first application posts, and what the
// second posts where that differs (a generated hook posts only on a change).
struct HookCase
{
    const char* name;
    std::function<void()> apply;
    std::vector<Row> first;
    std::optional<std::vector<Row>> again = std::nullopt;
};

// Applies each case twice, committing after each application, and checks what was posted.
void expectEachAppliedTwice(HookBench& bench, std::span<const HookCase> cases);

template <class T> class NodeMaking final : public T
{
public:
    NodeMaking(HookBench& bench, HookBench::Children children) : bench_(bench), children_(children) {}
    kvl::mirror::EngineObjectNode* createEngineNode() override
    {
        ++bench_.nodesMade;
        return bench_.recordingNode(*this, children_);
    }

private:
    HookBench& bench_;
    HookBench::Children children_;
};

template <class T> base::core::SmartPtr<T> HookBench::makeWithNodeClass(Children children)
{
    engineModel();
    base::core::SmartPtr<T> object = base::core::SmartPtr<T>::fromNew(new NodeMaking<T>(*this, children));
    object->bindRelationships();
    object->setEngineContext(&context);
    return object;
}

} // namespace model::test
