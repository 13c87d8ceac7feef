/*
 * Turns the commands an engine node receives into rows that a test can compare. While a command is
 * posted, the plan overrides pass it to the bench's onPlanned; when commit drains the batch, the
 * apply overrides append it to the bench's rows_, which commit then returns. Both paths build the
 * same row shape, so planned and applied structure can be matched. replayChildCommands checks such
 * rows against a plain list of children. A recording node holds a reference to its bench, so the
 * bench must outlive the commands that reach the node.
 */
#include "HookBench.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"

namespace model::test {

using engine::Arguments;
using kvl::mirror::EngineCommand;
using kvl::mirror::EngineObjectNode;

// Like a module's node, it owns the child nodes inserted into it until they are taken out, unless
// it only refers to them.
class RecordingNode final : public EngineObjectNode
{
public:
    RecordingNode(kvl::core::EngineObject* object, HookBench& bench, HookBench::Children children)
        : EngineObjectNode(object), bench_(bench), owns_(children == HookBench::Children::owned)
    {
    }
    ~RecordingNode() override
    {
        // With referenced children the nodes belong to others, and deleting them here would free
        // them twice.
        if (owns_) {
            for (EngineObjectNode* child : children_)
                delete child;
        }
    }

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override
    {
        add(EngineCommand::Type::message, messageId, 0, valuesOf(*arguments));
    }
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        // A null child is recorded as a null pointer and also kept in the list, where deleting it
        // later does nothing.
        add(EngineCommand::Type::childInserted, relation, index, {objectOf(child)});
        // Appended whatever the index: this list serves ownership only, so its order may differ
        // from the relation's. The position survives only in the row.
        children_.push_back(child);
    }
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        add(EngineCommand::Type::childRemoved, relation, index, {objectOf(child)});
        std::erase(children_, child);
    }
    void relationCleared(std::int32_t relation) override
    {
        add(EngineCommand::Type::relationCleared, relation, 0, {});
        children_.clear();
    }
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        planned(EngineCommand::Type::childInserted, relation, index, {objectOf(child)});
    }
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        planned(EngineCommand::Type::childRemoved, relation, index, {objectOf(child)});
    }
    void planRelationCleared(std::int32_t relation) override
    {
        planned(EngineCommand::Type::relationCleared, relation, 0, {});
    }

private:
    void add(EngineCommand::Type type, std::int32_t id, std::int64_t index, std::vector<Argument> arguments)
    {
        // Appending at apply time is what gives the rows their order, across all nodes that share
        // this bench.
        bench_.rows_.push_back({modelObject(), type, id, index, std::move(arguments)});
    }
    void planned(EngineCommand::Type type, std::int32_t id, std::int64_t index,
                 std::vector<Argument> arguments)
    {
        // onPlanned is optional, and calling an empty std::function would throw. Nothing is stored
        // here, so planned commands don't appear in commit's answer.
        if (bench_.onPlanned)
            bench_.onPlanned({modelObject(), type, id, index, std::move(arguments)});
    }
    static const void* objectOf(EngineObjectNode* node) { return node ? node->modelObject() : nullptr; }
    // Keeps each argument's type as well as its value: variants holding different alternatives
    // compare unequal, so an int32 1 does not match an expected int64 1.
    static std::vector<Argument> valuesOf(const Arguments& arguments)
    {
        std::vector<Argument> values;
        for (std::int32_t i = 0; i < arguments.count(); ++i) {
            switch (arguments.tag(i)) {
            case Arguments::Tag::int32:
                values.emplace_back(arguments.int32At(i));
                break;
            case Arguments::Tag::int64:
                values.emplace_back(arguments.int64At(i));
                break;
            case Arguments::Tag::boolean:
                values.emplace_back(arguments.boolAt(i));
                break;
            case Arguments::Tag::float32:
                values.emplace_back(arguments.floatAt(i));
                break;
            case Arguments::Tag::float64:
                values.emplace_back(arguments.doubleAt(i));
                break;
            case Arguments::Tag::ownedObject:
                // Made fresh for each message (a delay line, a chain): only that one came along.
                values.emplace_back(HookBench::handedOver);
                break;
            default:
                // The remaining tags are recorded as a bare address, so rows compare by identity
                // and not by what is pointed to.
                values.emplace_back(static_cast<const void*>(arguments.pointerAt(i)));
                break;
            }
        }
        return values;
    }

    HookBench& bench_;
    const bool owns_;
    std::vector<EngineObjectNode*> children_;
};

namespace {
// Exists only for its address, which is non-null and shared by no other object.
const char handedOverObject = 0;
}
const void* const HookBench::handedOver = &handedOverObject;

// GoogleTest finds this by argument-dependent lookup and uses it when a comparison of rows fails.
// The id is in hex, so 255 shows as 0xff, and std::dec restores decimal for the index.
void PrintTo(const Row& row, std::ostream* out)
{
    *out << "{object " << row.object << ", command " << static_cast<int>(row.command) << ", id 0x" << std::hex
         << row.id << std::dec << ", index " << row.index << ", arguments";
    for (const Argument& argument : row.arguments)
        std::visit([out](auto value) { *out << ' ' << value; }, argument);
    *out << '}';
}

std::string replayChildCommands(const std::vector<Row>& rows, const kvl::core::EngineObject* owner,
                                std::vector<const void*>& mirror)
{
    // Stops at the first misfit, leaving the mirror with the earlier commands applied. The
    // relation is not looked at, so children of all the owner's relations would share one mirror.
    for (const Row& row : rows) {
        if (row.object != owner)
            continue;
        const auto size = static_cast<std::int64_t>(mirror.size());
        const std::string at = " at " + std::to_string(row.index) + " of " + std::to_string(size);
        switch (row.command) {
        case EngineCommand::Type::childInserted:
            // An index equal to the size is an append: with two children, 2 is accepted and 3
            // answers "an insert at 3 of 2".
            if (row.index < 0 || row.index > size)
                return "an insert" + at;
            mirror.insert(mirror.begin() + row.index, std::get<const void*>(row.arguments[0]));
            break;
        case EngineCommand::Type::childRemoved:
            // Here the index must name an existing entry, so 2 of 2 is refused. The range tests
            // come first because they guard the lookup in the mirror.
            if (row.index < 0 || row.index >= size ||
                mirror[row.index] != std::get<const void*>(row.arguments[0]))
                return "a removal of another child" + at;
            mirror.erase(mirror.begin() + row.index);
            break;
        case EngineCommand::Type::relationCleared:
            mirror.clear();
            break;
        default:
            return "a command that is no child command";
        }
    }
    return "";
}

HookBench::HookBench()
{
    context.attach(&queue);
}

HookBench::~HookBench()
{
    // The objects are gone by now: their nodes come back and are deleted with them.
    commit();
    queue.runModelActions();
    context.detach(&queue);
}

void HookBench::giveNode(kvl::core::EngineObject& object, Children children)
{
    object.adoptEngineNodeForTesting(recordingNode(object, children));
}

// The caller takes over the raw pointer: giveNode hands it to the object, and NodeMaking returns
// it from createEngineNode.
EngineObjectNode* HookBench::recordingNode(kvl::core::EngineObject& object, Children children)
{
    return new RecordingNode(&object, *this, children);
}

std::vector<Row> HookBench::commit()
{
    // Drops whatever was recorded outside a commit, and gives the vector a known state after the
    // previous call moved from it.
    rows_.clear();
    queue.commitBatch();
    queue.drainBatches();
    // The next slice's start hands the applied batch back.
    queue.drainBatches();
    return std::move(rows_);
}

} // namespace model::test
