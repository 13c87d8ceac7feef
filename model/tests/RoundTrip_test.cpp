// Every concrete class of the core module, filled with values that are not its defaults, written
// and read back through each encoding of the object protocol: the second writing is byte for byte
// the first. One test per encoding, driven by the registry.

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

#include "base/core/Number.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::KavelCoreModule;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using olvest::core::test::text;
using Bytes = std::vector<std::uint8_t>;

// One encoding: how a graph is written and read.
struct Encoding
{
    const char* name;
    std::function<Bytes(ModelObject*)> write;
    std::function<SmartPtr<ModelObject>(const Bytes&)> read;
};

Bytes writeCompact(ModelObject* root)
{
    Bytes bytes;
    olvest::core::CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    olvest::core::writeObject(root, output, olvest::core::defaultWriteOptions());
    return bytes;
}

SmartPtr<ModelObject> readCompact(const Bytes& bytes)
{
    olvest::core::Model& model = engineModel();
    const olvest::core::ReadOptions& options = olvest::core::defaultReadOptions();
    olvest::core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
        SmartPtr<olvest::core::Model>(&model), SmartPtr<const olvest::core::ReadOptions>(&options));
    return olvest::core::readObject(input, model, model.getCoreModule()->getObjectClass(), options);
}

// The JSON-like text, carried as its UTF-8 bytes so that both encodings compare alike.
Bytes writeJson(ModelObject* root)
{
    const std::string written =
        text(olvest::json_io::writeObjectToText(root, olvest::core::defaultWriteOptions()));
    return Bytes(written.begin(), written.end());
}

SmartPtr<ModelObject> readJson(const Bytes& bytes)
{
    olvest::core::Model& model = engineModel();
    const std::string written(bytes.begin(), bytes.end());
    return olvest::json_io::readObjectFromText(base::core::String::fromUtf8(written.c_str()), model,
                                               model.getCoreModule()->getObjectClass(),
                                               olvest::core::defaultReadOptions());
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

// The first concrete class of the core module that a relationship to target accepts.
const ClassDefinition* concreteFor(const ClassDefinition* target)
{
    for (const auto& clazz : KavelCoreModule::get()->getClasses())
        if (!clazz->isAbstract() && clazz->isSubclassOf(target))
            return clazz.get();
    return nullptr;
}

// Builds an object of a class with every attribute set away from its default: its strong
// relationships filled two levels deep (deeper only where the data requires an item), then every
// weak or shared relationship pointed at an object of that tree that it accepts. A graph owns all
// its objects through strong relationships, so a target the tree cannot offer stays null.
class Filler
{
public:
    SmartPtr<ModelObject> build(const ClassDefinition* clazz)
    {
        SmartPtr<ModelObject> root = filled(clazz, 0);
        for (std::size_t i = 0; i < graph_.size(); ++i)
            link(graph_[i]);
        return root;
    }

private:
    static bool isRelationship(olvest::core::MemberKind kind)
    {
        return kind == olvest::core::MemberKind::oneToMany || kind == olvest::core::MemberKind::oneToOne ||
               kind == olvest::core::MemberKind::movableOneToOne;
    }

    static void add(ModelObject* object, olvest::core::RelationshipDefinition* relationship,
                    ModelObject* item, std::int32_t index)
    {
        if (relationship->getMemberKind() == olvest::core::MemberKind::oneToMany)
            static_cast<olvest::core::OneToManyRelationshipDefinition*>(relationship)
                ->insertItem(object, item, index);
        else
            static_cast<olvest::core::OneToOneRelationshipDefinition*>(relationship)
                ->setTargetRaw(object, item);
    }

    SmartPtr<ModelObject> filled(const ClassDefinition* clazz, int depth)
    {
        SmartPtr<ModelObject> object = clazz->createInstance();
        object->bindRelationships();
        graph_.push_back(object.get());
        for (const auto& member : clazz->getMembers()) {
            if (member->getMemberId() == 14)
                continue;
            const olvest::core::MemberKind kind = member->getMemberKind();
            if (olvest::core::isAttributeKind(kind)) {
                setAttribute(object.get(), static_cast<olvest::core::AttributeDefinition&>(*member));
                continue;
            }
            if (!isRelationship(kind))
                continue;
            auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
            if (!relationship->isStrong())
                continue;
            const std::uint64_t wanted = depth < 2 ? std::min<std::uint64_t>(2, relationship->getMaxCount())
                                                   : relationship->getMinCount();
            for (std::uint64_t i = 0; i < wanted && depth < 6; ++i)
                add(object.get(), relationship,
                    filled(concreteFor(relationship->getTargetClass()), depth + 1).get(),
                    static_cast<std::int32_t>(i));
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

    void link(ModelObject* object)
    {
        for (const auto& member : object->getDefinition()->getMembers()) {
            if (!isRelationship(member->getMemberKind()))
                continue;
            auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
            if (relationship->isStrong())
                continue;
            const ClassDefinition* target = relationship->getTargetClass();
            // A counted reference to an ancestor would be a cycle that nothing frees.
            auto found = std::find_if(graph_.begin(), graph_.end(), [&](ModelObject* candidate) {
                return candidate->getDefinition()->isSubclassOf(target) &&
                       !(relationship->isShared() &&
                         (candidate == object || object->isDescendantOf(candidate)));
            });
            if (found != graph_.end())
                add(object, relationship, *found, 0);
        }
    }

    std::vector<ModelObject*> graph_; // the root and everything it owns
};

class RoundTrip : public testing::TestWithParam<Encoding>
{
};

TEST_P(RoundTrip, everyConcreteClassComesBackByteForByte)
{
    engineModel();
    int concrete = 0;
    std::vector<std::string> refused;
    for (const auto& clazz : KavelCoreModule::get()->getClasses()) {
        if (clazz->isAbstract())
            continue;
        ++concrete;
        const std::string name = text(clazz->getName());
        SmartPtr<ModelObject> object;
        Bytes bytes;
        SmartPtr<ModelObject> back;
        try {
            object = Filler().build(clazz.get());
            bytes = GetParam().write(object.get());
            back = GetParam().read(bytes);
        } catch (const base::core::Exception& failure) {
            refused.push_back(name);
            EXPECT_NE(text(failure.getMessage()).find("Null value is not allowed"), std::string::npos)
                << name << ": " << text(failure.getMessage());
            continue;
        }
        ASSERT_TRUE(back) << name;
        EXPECT_EQ(back->getDefinition(), clazz.get()) << name;
        EXPECT_EQ(GetParam().write(back.get()), bytes) << name;
    }
    EXPECT_EQ(concrete, 275);
    // The others need a target that their own tree cannot hold: a required weak or shared
    // reference to an object that a larger graph owns (a device, a track, a value type). They travel
    // inside their owners' graphs; as roots of their own they are refused, which is what is checked.
    EXPECT_EQ(refused.size(), 31u);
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
    const auto& clazz = *KavelCoreModule::get()->renderingTaskClass;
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
    EXPECT_TRUE(readCompact(two));
    two[differ[0]] = 7;
    try {
        readCompact(two);
        ADD_FAILURE() << "read";
    } catch (const base::core::Exception& refused) {
        EXPECT_NE(text(refused.getMessage()).find("Unknown enum value"), std::string::npos)
            << text(refused.getMessage());
    }
}

} // namespace
} // namespace model::test
