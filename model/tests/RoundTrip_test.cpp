// Every concrete class of every module of the engine's model and of the protocol model, filled
// with values that are not its defaults, written and read back through each encoding of the object
// protocol: the second writing is byte for byte the first. A class that cannot stand alone (it
// needs an owner, or a required link to an object that its own tree cannot hold) travels inside the
// smallest owning graph that the class and relationship definitions call for. One test per module
// and encoding, driven by the registry.

#include "EngineTestModel.h"

#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestText.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/ProtocolModel.h"

#include "base/core/Number.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using olvest::core::ClassDefinition;
using olvest::core::Model;
using olvest::core::ModelObject;
using olvest::core::RelationshipDefinition;
using olvest::core::test::text;
using Bytes = std::vector<std::uint8_t>;

using olvest::core::ReadOptions;
using olvest::core::WriteOptions;

// One encoding: how a graph is written and read.
struct Encoding
{
    const char* name;
    Bytes (*write)(ModelObject*, const WriteOptions&);
    SmartPtr<ModelObject> (*read)(const Bytes&, Model&, const ReadOptions&);
};

Bytes writeCompact(ModelObject* root, const WriteOptions& options = olvest::core::defaultWriteOptions())
{
    Bytes bytes;
    olvest::core::CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    olvest::core::writeObject(root, output, options);
    return bytes;
}

SmartPtr<ModelObject> readCompact(const Bytes& bytes, Model& model,
                                  const ReadOptions& options = olvest::core::defaultReadOptions())
{
    olvest::core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)), SmartPtr<Model>(&model),
        SmartPtr<const olvest::core::ReadOptions>(&options));
    return olvest::core::readObject(input, model, model.getCoreModule()->getObjectClass(), options);
}

// The JSON-like text, carried as its UTF-8 bytes so that both encodings compare alike.
Bytes writeJson(ModelObject* root, const WriteOptions& options)
{
    const std::string written = text(olvest::json_io::writeObjectToText(root, options));
    return Bytes(written.begin(), written.end());
}

SmartPtr<ModelObject> readJson(const Bytes& bytes, Model& model, const ReadOptions& options)
{
    const std::string written(bytes.begin(), bytes.end());
    return olvest::json_io::readObjectFromText(base::core::String::fromUtf8(written.c_str()), model,
                                               model.getCoreModule()->getObjectClass(), options);
}

// A value of an attribute that is not its zero and lies within its bounds: negative where the
// attribute allows it, to show sign handling in narrow fields.
template <class Value, class Definition> Value sample(const Definition& definition)
{
    if constexpr (std::is_same_v<Value, bool>) {
        return true;
    } else if constexpr (std::is_arithmetic_v<Value>) {
        if constexpr (requires { definition.getMaximum(); }) {
            if (auto maximum = definition.getMaximum())
                return static_cast<Value>(maximum->doubleValue());
            if (auto minimum = definition.getMinimum())
                return static_cast<Value>(minimum->doubleValue());
        }
        return Value(-3);
    } else if constexpr (std::is_same_v<Value, base::core::String>) {
        return base::core::String("t\xc3\xa9xt");
    } else if constexpr (std::is_same_v<Value, base::core::UUID>) {
        return base::core::UUID(
            base::core::UUID::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    } else if constexpr (std::is_same_v<Value, std::vector<bool>>) {
        return {true, false, true};
    } else {
        using Element = typename Value::value_type;
        if constexpr (std::is_same_v<Element, base::core::String>)
            return {base::core::String("a"), base::core::String()};
        else
            return {Element(-1), Element(2)};
    }
}

bool isRelationship(olvest::core::MemberKind kind)
{
    return kind == olvest::core::MemberKind::oneToMany || kind == olvest::core::MemberKind::oneToOne ||
           kind == olvest::core::MemberKind::movableOneToOne;
}

bool isOneToMany(const RelationshipDefinition* relationship)
{
    return relationship->getMemberKind() == olvest::core::MemberKind::oneToMany;
}

ModelObject* targetOf(ModelObject* object, const RelationshipDefinition* relationship)
{
    return static_cast<const olvest::core::OneToOneRelationshipDefinition*>(relationship)->getTarget(object);
}

// The relationships of a class, in member order.
std::vector<RelationshipDefinition*> relationshipsOf(const ClassDefinition* clazz)
{
    std::vector<RelationshipDefinition*> relationships;
    for (const auto& member : clazz->getMembers())
        if (isRelationship(member->getMemberKind()))
            relationships.push_back(static_cast<RelationshipDefinition*>(member.get()));
    return relationships;
}

// The items a relationship holds now.
std::uint64_t countOf(ModelObject* object, const RelationshipDefinition* relationship)
{
    if (isOneToMany(relationship))
        return static_cast<std::uint64_t>(relationship->getCount(object));
    return targetOf(object, relationship) ? 1 : 0;
}

// Whether the default options write a relationship's targets: those of relationships without flags.
bool travels(const RelationshipDefinition* relationship)
{
    return relationship->getFlags() == 0;
}

// The most items a relationship may hold (getMaxCount answers 0 where there is no bound).
std::uint64_t maxCountOf(const RelationshipDefinition* relationship)
{
    return relationship->hasMaxCount() ? relationship->getMaxCount()
                                       : std::numeric_limits<std::uint64_t>::max();
}

bool hasRoom(ModelObject* object, const RelationshipDefinition* relationship)
{
    return countOf(object, relationship) < maxCountOf(relationship);
}

// Builds a graph around an object of a class, from the definitions alone. The object gets every
// attribute set away from its default and its strong relationships filled two levels deep (deeper
// only where the data requires an item); then every weak or shared relationship of a written object
// is pointed at a written object that it accepts. A required link that the graph cannot satisfy
// gets a new target, placed under the written object nearest to one (through the shortest chain of
// strong relationships); where no object of the graph can own one, the graph moves into an owner of
// its root, the first on the shortest way up to one that can; where no class of the schema owns
// such a target, the link goes to an object outside the graph, written as an external reference.
// Repeated until nothing required is missing, so that each class travels in the smallest graph that
// its definitions allow.
class GraphBuilder
{
public:
    explicit GraphBuilder(const Model& model)
    {
        for (const auto& module : model.getModules())
            for (const auto& clazz : module->getClasses())
                if (!clazz->isAbstract())
                    concrete_.push_back(clazz.get());
    }

    // The objects that graphs refer to from outside, by their index ("outside <index>").
    const std::vector<SmartPtr<ModelObject>>& outside() const noexcept { return outside_; }

    // The root of the graph, or null when the definitions allow no complete graph.
    SmartPtr<ModelObject> build(const ClassDefinition* clazz)
    {
        graph_.clear();
        SmartPtr<ModelObject> root = filled(clazz, 0, nullptr);
        for (int round = 0; round < 16; ++round) {
            findWritten(root.get());
            for (std::size_t i = 0; i < graph_.size(); ++i)
                if (written_.count(graph_[i]))
                    link(graph_[i]);
            const std::vector<Need> needs = unmet();
            if (needs.empty())
                return root;
            if (place(needs.front()))
                continue;
            if (SmartPtr<ModelObject> wrapper = wrapped(root, needs.front().relationship)) {
                root = wrapper;
                continue;
            }
            if (!linkOutside(needs.front()))
                return nullptr;
        }
        return nullptr;
    }

private:
    // A required relationship of an object of the graph that holds fewer items than it must.
    struct Need
    {
        ModelObject* object;
        RelationshipDefinition* relationship;
    };

    static void add(ModelObject* object, RelationshipDefinition* relationship, ModelObject* item)
    {
        if (isOneToMany(relationship))
            static_cast<olvest::core::OneToManyRelationshipDefinition*>(relationship)
                ->insertItem(object, item, relationship->getCount(object));
        else
            static_cast<olvest::core::OneToOneRelationshipDefinition*>(relationship)
                ->setTargetRaw(object, item);
    }

    // The concrete classes that a relationship accepts, in registration order.
    const std::vector<const ClassDefinition*>& accepted(const RelationshipDefinition* relationship) const
    {
        auto [entry, added] = accepted_.try_emplace(relationship);
        if (added)
            for (const ClassDefinition* clazz : concrete_)
                if (clazz->isSubclassOf(relationship->getTargetClass()))
                    entry->second.push_back(clazz);
        return entry->second;
    }

    // The first concrete class that a relationship to target accepts.
    const ClassDefinition* concreteFor(const ClassDefinition* target) const
    {
        for (const ClassDefinition* clazz : concrete_)
            if (clazz->isSubclassOf(target))
                return clazz;
        return nullptr;
    }

    // A new object of clazz in the graph, filled; skip stays empty for the caller to fill.
    SmartPtr<ModelObject> filled(const ClassDefinition* clazz, int depth, const RelationshipDefinition* skip)
    {
        SmartPtr<ModelObject> object = clazz->createInstance();
        object->bindRelationships();
        graph_.push_back(object.get());
        for (const auto& member : clazz->getMembers()) {
            if (member->getMemberId() == 14)
                continue;
            if (olvest::core::isAttributeKind(member->getMemberKind()))
                setAttribute(object.get(), static_cast<olvest::core::AttributeDefinition&>(*member));
        }
        for (RelationshipDefinition* relationship : relationshipsOf(clazz)) {
            if (!relationship->isStrong() || relationship == skip)
                continue;
            const std::uint64_t wanted = depth < 2 ? std::min<std::uint64_t>(2, maxCountOf(relationship))
                                                   : relationship->getMinCount();
            const ClassDefinition* item = concreteFor(relationship->getTargetClass());
            for (std::uint64_t i = 0; i < wanted && (depth < 6 || i < relationship->getMinCount()) && item;
                 ++i)
                add(object.get(), relationship, filled(item, depth + 1, nullptr).get());
        }
        return object;
    }

    static void setAttribute(ModelObject* object, olvest::core::AttributeDefinition& attribute)
    {
        if (attribute.getMemberKind() == olvest::core::MemberKind::enumeration) {
            auto& enumAttribute = static_cast<olvest::core::EnumAttributeDefinition&>(attribute);
            const olvest::core::EnumDefinition* enumeration = enumAttribute.getEnumDefinition();
            enumAttribute.setValueRaw(
                object, enumeration->getValueAt(enumeration->getValueCount() - 1)->getEnumValue());
            return;
        }
        olvest::core::visitAttribute(attribute, [&](auto& typed) {
            using Value = std::remove_cvref_t<decltype(typed.getValue(object))>;
            if constexpr (!std::is_pointer_v<Value>)
                typed.setValueRaw(object, sample<Value>(typed));
        });
    }

    // Whether a counted path (strong or shared) leads from one object to another: a shared link
    // along such a path back to its start would be a cycle that nothing frees.
    static bool reaches(ModelObject* from, ModelObject* to)
    {
        std::vector<ModelObject*> pending{from};
        std::set<ModelObject*> seen;
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            if (object == to)
                return true;
            if (!seen.insert(object).second)
                continue;
            for (RelationshipDefinition* relationship : relationshipsOf(object->getDefinition()))
                if (!relationship->isWeak())
                    relationship->collectTargets(object, pending, false);
        }
        return false;
    }

    // Points each empty weak or shared relationship of object at the first object of the graph that
    // it accepts.
    void link(ModelObject* object)
    {
        for (RelationshipDefinition* relationship : relationshipsOf(object->getDefinition())) {
            if (relationship->isStrong() || countOf(object, relationship) > 0)
                continue;
            const ClassDefinition* target = relationship->getTargetClass();
            auto found = std::find_if(graph_.begin(), graph_.end(), [&](ModelObject* candidate) {
                return written_.count(candidate) && candidate->getDefinition()->isSubclassOf(target) &&
                       !(relationship->isShared() && reaches(candidate, object));
            });
            if (found != graph_.end())
                add(object, relationship, *found);
        }
    }

    std::vector<Need> unmet() const
    {
        std::vector<Need> needs;
        for (ModelObject* object : graph_)
            for (RelationshipDefinition* relationship : relationshipsOf(object->getDefinition()))
                if (written_.count(object) && countOf(object, relationship) < relationship->getMinCount())
                    needs.push_back({object, relationship});
        return needs;
    }

    // How many strong steps lead from an object of each concrete class to a new object that target
    // accepts (0: the class itself is accepted); classes without such a path are missing.
    const std::map<const ClassDefinition*, int>& distancesTo(const ClassDefinition* target)
    {
        auto [entry, added] = distances_.try_emplace(target);
        std::map<const ClassDefinition*, int>& distance = entry->second;
        if (!added)
            return distance;
        for (const ClassDefinition* clazz : concrete_)
            if (clazz->isSubclassOf(target))
                distance[clazz] = 0;
        for (bool grew = true; grew;) {
            grew = false;
            for (const ClassDefinition* clazz : concrete_) {
                if (distance.count(clazz))
                    continue;
                if (auto step = bestStep(clazz, distance, nullptr)) {
                    distance[clazz] = step->length;
                    grew = true;
                }
            }
        }
        return distance;
    }

    struct Step
    {
        RelationshipDefinition* relationship;
        const ClassDefinition* item;
        int length; // steps from the owner to the target, this one included
    };

    // The strong relationship of clazz (with room in object, when given) whose item lies nearest to
    // the target of distance.
    std::optional<Step> bestStep(const ClassDefinition* clazz,
                                 const std::map<const ClassDefinition*, int>& distance,
                                 ModelObject* object) const
    {
        std::optional<Step> best;
        for (RelationshipDefinition* relationship : relationshipsOf(clazz)) {
            if (!relationship->isStrong() || !travels(relationship) ||
                (object && !hasRoom(object, relationship)))
                continue;
            for (const ClassDefinition* item : accepted(relationship)) {
                auto found = distance.find(item);
                if (found != distance.end() && (!best || found->second + 1 < best->length))
                    best = Step{relationship, item, found->second + 1};
            }
        }
        return best;
    }

    // Adds a new target for need under the object of the graph that lies nearest to one.
    bool place(const Need& need)
    {
        const ClassDefinition* target = need.relationship->getTargetClass();
        if (need.relationship->isStrong()) {
            const ClassDefinition* item = concreteFor(target);
            if (item)
                add(need.object, need.relationship, filled(item, 2, nullptr).get());
            return item != nullptr;
        }
        const auto& distance = distancesTo(target);
        ModelObject* owner = nullptr;
        std::optional<Step> best;
        for (ModelObject* object : graph_) {
            if (!written_.count(object))
                continue;
            auto step = bestStep(object->getDefinition(), distance, object);
            if (step && (!best || step->length < best->length)) {
                best = step;
                owner = object;
            }
        }
        while (best) {
            auto next = distance.at(best->item) > 0 ? bestStep(best->item, distance, nullptr) : std::nullopt;
            SmartPtr<ModelObject> item = filled(best->item, 2, next ? next->relationship : nullptr);
            add(owner, best->relationship, item.get());
            owner = item.get();
            best = next;
        }
        return owner != nullptr;
    }

    // A required weak or shared link to a target that no object of the schema can own: the target
    // is made outside the graph, as the application's own objects are, and travels as an external
    // reference.
    bool linkOutside(const Need& need)
    {
        const ClassDefinition* target = concreteFor(need.relationship->getTargetClass());
        if (!target || need.relationship->isStrong())
            return false;
        SmartPtr<ModelObject> object = target->createInstance();
        object->bindRelationships();
        outside_.push_back(object);
        add(need.object, need.relationship, object.get());
        return true;
    }

    // A strong relationship that can hold an object of a class.
    struct Holder
    {
        const ClassDefinition* owner;
        RelationshipDefinition* relationship;
    };

    std::vector<Holder> holdersOf(const ClassDefinition* clazz) const
    {
        std::vector<Holder> holders;
        for (const ClassDefinition* owner : concrete_)
            for (RelationshipDefinition* relationship : relationshipsOf(owner))
                if (relationship->isStrong() && travels(relationship) &&
                    clazz->isSubclassOf(relationship->getTargetClass()))
                    holders.push_back({owner, relationship});
        return holders;
    }

    // How far a target of distance lies from an owner whose holder already holds one object.
    int distanceBeside(const Holder& holder, const std::map<const ClassDefinition*, int>& distance) const
    {
        int nearest = std::numeric_limits<int>::max();
        for (RelationshipDefinition* relationship : relationshipsOf(holder.owner)) {
            if (!relationship->isStrong() || !travels(relationship) ||
                (relationship == holder.relationship && maxCountOf(relationship) < 2))
                continue;
            for (const ClassDefinition* item : accepted(relationship))
                if (auto found = distance.find(item); found != distance.end())
                    nearest = std::min(nearest, found->second + 1);
        }
        return nearest;
    }

    // The graph moved into a new owner of its root: the first step on the shortest way up (through
    // owners of owners) to an owner from which a new target of missing can be reached beside the
    // graph; null when there is none.
    SmartPtr<ModelObject> wrapped(const SmartPtr<ModelObject>& root, const RelationshipDefinition* missing)
    {
        const auto& distance = distancesTo(missing->getTargetClass());
        std::map<const ClassDefinition*, Holder> firstStep;
        std::vector<const ClassDefinition*> level{root->getDefinition()};
        std::optional<Holder> chosen;
        while (!level.empty() && !chosen) {
            std::vector<const ClassDefinition*> next;
            int nearest = std::numeric_limits<int>::max();
            for (const ClassDefinition* clazz : level) {
                for (const Holder& holder : holdersOf(clazz)) {
                    const Holder first = clazz == root->getDefinition() ? holder : firstStep.at(clazz);
                    const int length = distanceBeside(holder, distance);
                    if (length < nearest) {
                        nearest = length;
                        chosen = first;
                    }
                    if (firstStep.try_emplace(holder.owner, first).second)
                        next.push_back(holder.owner);
                }
            }
            level = std::move(next);
        }
        if (!chosen)
            return nullptr;
        SmartPtr<ModelObject> wrapper = filled(chosen->owner, 0, chosen->relationship);
        add(wrapper.get(), chosen->relationship, root.get());
        return wrapper;
    }

    std::vector<const ClassDefinition*> concrete_;
    mutable std::map<const RelationshipDefinition*, std::vector<const ClassDefinition*>> accepted_;
    std::map<const ClassDefinition*, std::map<const ClassDefinition*, int>> distances_;
    // The objects of the graph that the default options write: those reached from the root through
    // strong relationships that travel. Only they are linked to and their needs met.
    void findWritten(ModelObject* root)
    {
        written_.clear();
        std::vector<ModelObject*> pending{root};
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            if (!written_.insert(object).second)
                continue;
            for (RelationshipDefinition* relationship : relationshipsOf(object->getDefinition()))
                if (relationship->isStrong() && travels(relationship))
                    relationship->collectTargets(object, pending, false);
        }
    }

    std::vector<ModelObject*> graph_; // every object of the graph, each owned through a strong relationship
    std::set<ModelObject*> written_;
    std::vector<SmartPtr<ModelObject>> outside_;
};

// The default options, with the builder's outside objects as external references.
class OutsideWriteOptions : public WriteOptions
{
public:
    explicit OutsideWriteOptions(const GraphBuilder& builder)
        : WriteOptions(olvest::core::defaultWriteOptions().getPropertyFilter()), builder_(builder)
    {
    }
    bool isObjectExternal(ModelObject* object, ModelObject*) const override { return indexOf(object) >= 0; }
    base::core::String getExternalReference(ModelObject* object, ModelObject*) const override
    {
        return base::core::String::fromUtf8(("outside " + std::to_string(indexOf(object))).c_str());
    }

private:
    std::ptrdiff_t indexOf(ModelObject* object) const
    {
        const auto& outside = builder_.outside();
        auto found = std::find(outside.begin(), outside.end(), object);
        return found == outside.end() ? -1 : found - outside.begin();
    }

    const GraphBuilder& builder_;
};

class OutsideReadOptions : public ReadOptions
{
public:
    explicit OutsideReadOptions(const GraphBuilder& builder)
        : ReadOptions(olvest::core::defaultReadOptions().getPropertyFilter()), builder_(builder)
    {
    }
    SmartPtr<ModelObject> resolveExternalReference(const RelationshipDefinition* relationship,
                                                   const base::core::String& reference) const override
    {
        const std::string name = text(reference);
        const auto& outside = builder_.outside();
        for (std::size_t i = 0; i < outside.size(); ++i)
            if (name == "outside " + std::to_string(i))
                return outside[i];
        return ReadOptions::resolveExternalReference(relationship, reference);
    }

private:
    const GraphBuilder& builder_;
};

class RoundTrip : public testing::TestWithParam<Encoding>
{
};

TEST_P(RoundTrip, everyConcreteClassOfEveryModuleComesBackByteForByte)
{
    const Encoding& encoding = GetParam();
    for (Model* model : {&engineModel(), static_cast<Model*>(olvest::protocol::ProtocolModel::instance())}) {
        GraphBuilder builder(*model);
        const SmartPtr<WriteOptions> writeOptions(new OutsideWriteOptions(builder));
        const SmartPtr<ReadOptions> readOptions(new OutsideReadOptions(builder));
        for (const auto& module : model->getModules()) {
            if (module.get() == model->getCoreModule())
                continue; // the framework's own classes are abstract or stand for no message
            SCOPED_TRACE(text(module->getName()));
            int concrete = 0;
            for (const auto& clazz : module->getClasses()) {
                if (clazz->isAbstract())
                    continue;
                ++concrete;
                const std::string name = text(clazz->getName());
                try {
                    SmartPtr<ModelObject> root = builder.build(clazz.get());
                    if (!root) {
                        ADD_FAILURE() << name << ": no complete graph holds it";
                        continue;
                    }
                    const Bytes bytes = encoding.write(root.get(), *writeOptions);
                    SmartPtr<ModelObject> back = encoding.read(bytes, *model, *readOptions);
                    if (!back) {
                        ADD_FAILURE() << name << ": nothing read";
                        continue;
                    }
                    EXPECT_EQ(back->getDefinition(), root->getDefinition()) << name;
                    EXPECT_EQ(encoding.write(back.get(), *writeOptions), bytes) << name;
                } catch (const base::core::Exception& failure) {
                    ADD_FAILURE() << name << ": " << text(failure.getMessage());
                }
            }
            EXPECT_GT(concrete, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RoundTrip,
                         testing::Values(Encoding{"compact", writeCompact, readCompact},
                                         Encoding{"json", writeJson, readJson}),
                         [](const testing::TestParamInfo<Encoding>& info) { return info.param.name; });

// The reader meets an ordinal that the attribute's enumeration lacks: the graph is refused, with
// the reason.
TEST(CompactEncoding, anOrdinalThatTheEnumerationLacksIsRefused)
{
    engineModel();
    const auto& clazz = *kvl::core::KavelCoreModule::get()->renderingTaskClass;
    SmartPtr<ModelObject> task = clazz.createInstance();
    task->bindRelationships();
    clazz.bitDepth->setValueRaw(task.get(), &kvl::core::SampleBitDepth::values[1]);
    const Bytes one = writeCompact(task.get());
    clazz.bitDepth->setValueRaw(task.get(), &kvl::core::SampleBitDepth::values[2]);
    Bytes two = writeCompact(task.get());
    ASSERT_EQ(one.size(), two.size());
    std::vector<std::size_t> differ;
    for (std::size_t i = 0; i < one.size(); ++i)
        if (one[i] != two[i])
            differ.push_back(i);
    ASSERT_EQ(differ.size(), 1u); // the low byte of the big-endian ordinal
    EXPECT_TRUE(readCompact(two, engineModel()));
    two[differ[0]] = 7;
    try {
        readCompact(two, engineModel());
        ADD_FAILURE() << "read";
    } catch (const base::core::Exception& refused) {
        EXPECT_NE(text(refused.getMessage()).find("Unknown enum value"), std::string::npos)
            << text(refused.getMessage());
    }
}

} // namespace
} // namespace model::test
