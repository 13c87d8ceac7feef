/*
 * Checks the protocol module in two ways: its classes, ids, members and relationships against the
 * schema file and tables written here, and its encoding by round trips. The schema's order block
 * is parsed by a small reader of its own, so the registration order is compared with the data
 * rather than with itself. For a round trip, filled builds an object graph from sample values,
 * write encodes it, read decodes it through the shared ProtocolModel, and a second write must give
 * the same bytes.
 */
#include "olvest/protocol/ProtocolModel.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestText.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace olvest::protocol {
namespace {

using base::core::SmartPtr;
using core::ClassDefinition;
using core::ModelObject;
using core::test::text;
using Bytes = std::vector<std::uint8_t>;

// The registration order as the module's data writes it: the names of its "order" block.
std::vector<std::string> orderInData()
{
    // A file that cannot be opened yields no lines, so the result is empty and the caller's check
    // for 87 names fails.
    std::ifstream file(TENVOL_PROTOCOL_SCHEMA);
    std::vector<std::string> names;
    std::string line;
    bool inOrder = false;
    while (std::getline(file, line)) {
        if (line.rfind("order", 0) == 0) {
            inOrder = true;
            continue;
        }
        if (!inOrder)
            continue;
        // The block ends at the first empty or unindented line. The first word of an indented line
        // is the class name; the rest of the line is dropped.
        if (line.empty() || line[0] != ' ')
            break;
        std::istringstream words(line);
        std::string name;
        words >> name;
        names.push_back(name);
    }
    return names;
}

// The first call builds the shared model and with it the module; the model keeps ownership, so the
// reference stays valid for the whole test run.
OlvestProtocolModule& module()
{
    return *ProtocolModel::instance()->getProtocolModule();
}

// Gives null for an unknown name. Case matters: the tests below find UUID_protocol_value but
// expect null for uuid_protocol_value.
ClassDefinition* classNamed(const char* name)
{
    return module().findClassByName(name);
}

// "name id" of each member after the implicit id attribute.
std::vector<std::string> memberList(const ClassDefinition* definition)
{
    std::vector<std::string> members;
    for (const auto& member : definition->getMembers())
        members.push_back(text(member->getName()) + " " + std::to_string(member->getMemberId()));
    // The implicit attribute must come first; it is checked once here and removed, so the expected
    // lists need not repeat it. The definition must be non-null and have at least one member.
    EXPECT_EQ(members.front(), "managed_object_ID 14");
    members.erase(members.begin());
    return members;
}

TEST(ProtocolModule, registersTheClassesOfItsDataInTheirOrder)
{
    const std::vector<std::string> order = orderInData();
    // A fatal check, because the comparisons below mean nothing with an incomplete list of names.
    ASSERT_EQ(order.size(), 87u);
    std::vector<std::string> registered;
    for (const auto& definition : module().getClasses())
        registered.push_back(text(definition->getName()));
    EXPECT_EQ(registered, order);
    EXPECT_EQ(module().getName(), "olvest_protocol");
    // Compares addresses: the slot must hold this very module object. The calls of module() above
    // have already built the model.
    EXPECT_EQ(core::moduleTable[6], &module());

    // Subclass lists follow the registration order, whatever the order of the class ids.
    for (const auto& definition : module().getClasses()) {
        // Walks the schema order and keeps the classes whose direct superclass is this one, so
        // grandchildren do not count. For a class without subclasses both lists are empty.
        std::vector<std::string> expected;
        for (const std::string& name : order)
            if (classNamed(name.c_str())->getSuperclass() == definition.get())
                expected.push_back(name);
        std::vector<std::string> subclasses;
        for (const ClassDefinition* subclass : definition->getSubclasses())
            subclasses.push_back(text(subclass->getName()));
        EXPECT_EQ(subclasses, expected) << text(definition->getName());
    }
}

TEST(ProtocolModule, classesByIdAndNameWithTheirKinds)
{
    int abstract = 0;
    std::vector<std::string> withDefault;
    for (const auto& definition : module().getClasses()) {
        EXPECT_EQ(ProtocolModel::instance()->findClassById(definition->getId()), definition.get());
        abstract += definition->isAbstract();
        if (definition->hasDefaultInstance()) {
            withDefault.push_back(text(definition->getName()));
            // Two calls must return two distinct objects, not one shared default, and the first
            // must have exactly this class.
            SmartPtr<ModelObject> first = definition->createDefaultInstance();
            SmartPtr<ModelObject> second = definition->createDefaultInstance();
            ASSERT_TRUE(first && second);
            EXPECT_NE(first.get(), second.get());
            EXPECT_EQ(first->getDefinition(), definition.get());
        }
    }
    EXPECT_EQ(abstract, 10);
    // The names were collected in registration order; sorting makes the comparison independent of
    // it, so the expected list must stay alphabetical.
    std::sort(withDefault.begin(), withDefault.end());
    EXPECT_EQ(withDefault,
              (std::vector<std::string>{"composite_request", "error_value", "list_protocol_value",
                                        "null_protocol_value", "void_protocol_value"}));
    EXPECT_EQ(classNamed("UUID_protocol_value")->getId(), 32);
    EXPECT_EQ(classNamed("uuid_protocol_value"), nullptr);
    EXPECT_EQ(classNamed("protocol_value")->getSuperclass(),
              ProtocolModel::instance()->getCoreModule()->getObjectClass());
    EXPECT_EQ(ProtocolModel::instance()->findClassById(45), nullptr);
}

TEST(ProtocolModule, memberOrdersOfTheRequestFamilies)
{
    // Each list is compared in order, not as a set, so swapping two members fails even if their
    // names and ids are right. An id is not tied to a name across classes: object_data is 55 in
    // one request and 48 in another.
    const std::map<std::string, std::vector<std::string>> cases = {
        {"sync_double_value_change_request", {"object_id 29", "property_id 82", "value 71"}},
        {"enum_value_change_request", {"object_id 29", "property_id 82", "enum_value_id 56"}},
        {"set_pointer_value_to_null_change_request", {"object_id 29", "property_id 82"}},
        {"set_pointer_value_to_object_change_request", {"object_id 29", "property_id 82", "to_object_id 74"}},
        {"set_pointer_value_from_JSON_data_change_request",
         {"object_id 29", "property_id 82", "object_data 55"}},
        {"release_item_for_move_change_request", {"object_id 29", "property_id 82"}},
        {"insert_item_from_data_change_request",
         {"object_id 29", "relationship_id 83", "insert_index 73", "object_data 48"}},
        {"insert_item_with_id_change_request",
         {"object_id 29", "relationship_id 83", "insert_index 73", "object_id_to_insert 36"}},
        {"delete_item_change_request", {"object_id 29", "relationship_id 83", "index_to_remove 30"}},
        {"remove_all_items_change_request", {"object_id 29", "relationship_id 83"}},
        {"sync_invoke_operation_request", {"object_id 29", "operation_id 81", "arguments 37"}},
        {"composite_request", {"requests 78"}},
        {"login_response",
         {"document_data 24", "actual_user_name 25", "user_id 26", "client_id_bit_count 85", "users 27",
          "request_queue_capacity_semaphore_name 101"}},
    };
    for (const auto& [name, members] : cases)
        EXPECT_EQ(memberList(classNamed(name.c_str())), members) << name;

    // The types that decide the wire form.
    EXPECT_EQ(classNamed("set_pointer_value_from_data_change_request")->findMemberById(55)->getMemberKind(),
              core::MemberKind::byteArray);
    // Id 55 is a byte array in the class above and a string in this one, so a member id has a
    // meaning only together with its class.
    EXPECT_EQ(
        classNamed("set_pointer_value_from_JSON_data_change_request")->findMemberById(55)->getMemberKind(),
        core::MemberKind::string);
    struct Relationship
    {
        const char* owner;
        std::int32_t id;
        std::pair<std::string, std::string> expected; // target class, element name
    };
    const Relationship relationships[] = {
        {"composite_request", 78, {"object", "request"}},
        {"invoke_operation_request", 37, {"protocol_value", "argument"}},
        {"list_protocol_value", 49, {"protocol_value", "value"}},
        {"login_response", 27, {"user_info", "user"}},
        {"user_added_event", 65, {"user_info", "user_info"}},
    };
    for (const auto& [owner, id, expected] : relationships) {
        // A std::string makes the comparison with "user_added_event" below compare characters;
        // with the plain pointer it would compare addresses.
        const std::string name = owner;
        // The cast is unchecked, so an entry added to the table must give the id of a
        // relationship, not of an attribute.
        auto* relationship =
            static_cast<core::RelationshipDefinition*>(classNamed(owner)->findMemberById(id));
        EXPECT_EQ(text(relationship->getTargetClass()->getName()), expected.first) << name;
        EXPECT_EQ(text(relationship->getElementName()), expected.second) << name;
        // Of the five relationships listed, only the one of user_added_event is expected to be
        // strong.
        EXPECT_EQ(relationship->isStrong(), name == "user_added_event") << name;
    }
}

Bytes write(ModelObject* root)
{
    // Declared before output so that the buffer outlives the stream writing into it.
    Bytes bytes;
    core::CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    core::writeObject(root, output, core::defaultWriteOptions());
    return bytes;
}

SmartPtr<ModelObject> read(const Bytes& bytes, const ClassDefinition* expected)
{
    // The model and the options are owned elsewhere; the smart pointers made here only share them
    // for the duration of the read.
    core::Model* model = ProtocolModel::instance();
    const core::ReadOptions& options = core::defaultReadOptions();
    core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
        SmartPtr<core::Model>(model), SmartPtr<const core::ReadOptions>(&options));
    return core::readObject(input, *model, expected, options);
}

// A value of each attribute kind that is not its zero: negative numbers show sign handling in the
// narrow fields of the byte and int16 values.
template <class Value> Value sample()
{
    // Chosen at compile time by value type. The text holds a two-byte UTF-8 character, and the
    // UUID has sixteen different bytes, so a reordering on one side only would show. The last
    // branch serves the other vectors with one sample and one zero element: a vector of 32-bit
    // integers becomes {-1, 0}.
    if constexpr (std::is_same_v<Value, bool>)
        return true;
    else if constexpr (std::is_integral_v<Value>)
        return Value(-1);
    else if constexpr (std::is_floating_point_v<Value>)
        return Value(-2.5);
    else if constexpr (std::is_same_v<Value, base::core::String>)
        return base::core::String("t\xc3\xa9xt");
    else if constexpr (std::is_same_v<Value, base::core::UUID>)
        return base::core::UUID(
            base::core::UUID::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    else if constexpr (std::is_same_v<Value, std::vector<bool>>)
        return {true, false, true};
    else
        return {sample<typename Value::value_type>(), typename Value::value_type()};
}

// The first concrete class of the module that a relationship to target accepts.
ClassDefinition* concreteFor(const ClassDefinition* target)
{
    // Registration order decides which class is taken. A null result means that no class fits, and
    // filled cannot handle that: it dereferences what it gets.
    for (const auto& definition : module().getClasses())
        if (!definition->isAbstract() && definition->isSubclassOf(target))
            return definition.get();
    return nullptr;
}

// Builds an instance with sample values in its attributes and, down to a fixed depth, children in
// its relationships. The root has depth 0, its children 1 and their children 2, where
// relationships stay empty. With one-to-many relationships at both upper levels that makes 1 + 2 +
// 4 = 7 objects. Without the limit, a class that can contain its own kind, such as
// list_protocol_value, could recurse endlessly.
SmartPtr<ModelObject> filled(const ClassDefinition* definition, int depth = 0)
{
    SmartPtr<ModelObject> object = definition->createInstance();
    object->bindRelationships();
    for (const auto& member : definition->getMembers()) {
        // Id 14 is managed_object_ID. A constant sample there would give every object of the graph
        // the same id.
        if (member->getMemberId() == 14)
            continue;
        if (core::isAttributeKind(member->getMemberKind())) {
            // The visitor receives the attribute under its concrete type, so the value type
            // follows from what getValue returns, without reference and const.
            core::visitAttribute(static_cast<core::AttributeDefinition&>(*member), [&](auto& typed) {
                using Value = std::remove_cvref_t<decltype(typed.getValue(object.get()))>;
                // Attributes with pointer values keep their initial state, since sample has no
                // case for them. The compile-time condition also keeps sample from being
                // instantiated with a pointer type, which would not compile.
                if constexpr (!std::is_pointer_v<Value>)
                    typed.setValueRaw(object.get(), sample<Value>());
            });
        } else if (depth < 2 && member->getMemberKind() == core::MemberKind::oneToMany) {
            auto* relationship = static_cast<core::OneToManyRelationshipDefinition*>(member.get());
            // Indices 0 and 1 append to the new, empty relationship. The smart pointer returned by
            // filled ends with the statement, so the child must be held by the relationship from
            // then on.
            for (int i = 0; i < 2; ++i)
                relationship->insertItem(
                    object.get(), filled(concreteFor(relationship->getTargetClass()), depth + 1).get(), i);
        } else if (depth < 2 && member->getMemberKind() == core::MemberKind::oneToOne) {
            auto* relationship = static_cast<core::OneToOneRelationshipDefinition*>(member.get());
            relationship->setTargetRaw(object.get(),
                                       filled(concreteFor(relationship->getTargetClass()), depth + 1).get());
        }
    }
    return object;
}

TEST(ProtocolModule, everyConcreteClassRoundTripsThroughTheCompactEncoding)
{
    int concrete = 0;
    for (const auto& definition : module().getClasses()) {
        if (definition->isAbstract())
            continue;
        ++concrete;
        // Comparing the two encodings covers the whole graph, children included, without a
        // comparison per value type. The expected class passed to read is the general object
        // class, so the concrete class has to come from the bytes; the definition check confirms
        // it.
        SmartPtr<ModelObject> object = filled(definition.get());
        const Bytes bytes = write(object.get());
        SmartPtr<ModelObject> back =
            read(bytes, ProtocolModel::instance()->getCoreModule()->getObjectClass());
        ASSERT_TRUE(back) << text(definition->getName());
        EXPECT_EQ(back->getDefinition(), definition.get());
        EXPECT_EQ(write(back.get()), bytes) << text(definition->getName());
    }
    // The 87 registered classes less the 10 abstract ones.
    EXPECT_EQ(concrete, 77);
}

// Looks at the decoded value itself, because equal bytes do not prove the sign: a one-byte -1
// misread as 255 would be written as FF again.
TEST(ProtocolModule, narrowValuesKeepTheirSign)
{
    for (const char* name : {"byte_protocol_value", "int16_protocol_value"}) {
        SmartPtr<ModelObject> object = filled(classNamed(name));
        SmartPtr<ModelObject> back = read(write(object.get()), classNamed(name));
        // The value is the last member of both classes and is held as a 32-bit integer in memory,
        // so the narrowing concerns only the encoded form.
        auto* value =
            static_cast<core::Int32AttributeDefinition*>(classNamed(name)->getMembers().back().get());
        EXPECT_EQ(value->getValue(back.get()), -1) << name;
    }
}

} // namespace
} // namespace olvest::protocol
