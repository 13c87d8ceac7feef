#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/json_io/JSONStreamingObjectInput.h"

#include "olvest/io/ObjectGraph.h"
#include "olvest/io/testing/RandomGraphs.h"

#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/schema/ObjectClassDefinition.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/StringInputStream.h"
#include "base/core/UTF8Encoding.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace olvest::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using core::ModelObject;

// The classes of the protocol module that the format's own example uses: an operation call with a
// shared list of argument values.
template <class T> class ProtocolValue : public ModelObject
{
public:
    explicit ProtocolValue(core::ClassDefinition* definition) : definition_(definition) {}
    core::ClassDefinition* getDefinition() const override { return definition_; }
    T value{};

private:
    core::ClassDefinition* definition_;
};

class InvokeOperationRequest : public ModelObject
{
public:
    explicit InvokeOperationRequest(core::ClassDefinition* definition) : definition_(definition) {}
    core::ClassDefinition* getDefinition() const override { return definition_; }
    void bindRelationships() override;

    std::int32_t target = 0;
    std::int32_t operation = 0;
    std::vector<SmartPtr<ModelObject>> arguments;
    SmartPtr<core::OneToManyRelationship> argumentsHandle;

private:
    core::ClassDefinition* definition_;
};

using ArgumentsRelationship =
    core::OneToManyRelationshipField<InvokeOperationRequest, &InvokeOperationRequest::arguments,
                                     &InvokeOperationRequest::argumentsHandle>;

// One class of the example: its instances, superclass and members come from the module.
class ProtocolClass : public core::ObjectClassDefinition
{
public:
    using Factory = SmartPtr<ModelObject> (*)(core::ClassDefinition*);
    using Members = void (*)(ProtocolClass&);

    ProtocolClass(const char* name, std::int32_t id, Factory factory, Members members,
                  ProtocolClass* superclass = nullptr)
        : ObjectClassDefinition(name, id), factory_(factory), members_(members), superclass_(superclass)
    {
    }
    bool isAbstract() const override { return factory_ == nullptr; }
    SmartPtr<ModelObject> createInstance() const override
    {
        return factory_ ? factory_(const_cast<ProtocolClass*>(this)) : nullptr;
    }
    void initializeSupertypes() override
    {
        setSuperclass(superclass_ ? static_cast<core::ClassDefinition*>(superclass_)
                                  : core::coreModuleOf(this)->getObjectClass());
    }
    void initializeMembers() override
    {
        ObjectClassDefinition::initializeMembers();
        if (members_)
            members_(*this);
    }

    SmartPtr<ArgumentsRelationship> arguments;

private:
    Factory factory_;
    Members members_;
    ProtocolClass* superclass_;
};

template <class T> SmartPtr<ModelObject> make(core::ClassDefinition* definition)
{
    return SmartPtr<ModelObject>(new T(definition));
}

template <class Definition, class T> void valueMember(ProtocolClass& owner, std::int32_t id)
{
    owner.addMemberDefinition(
        new core::AttributeField<Definition, ProtocolValue<T>, &ProtocolValue<T>::value>(
            {.name = "value",
             .id = id,
             .declaringClass = &owner,
             .defaultValue = std::nullopt,
             .minimum = std::nullopt,
             .maximum = std::nullopt}));
}

struct ProtocolModule : core::ModuleDefinition
{
    ProtocolModule() : ModuleDefinition("olvest_protocol")
    {
        for (ProtocolClass* definition :
             {valueClass.get(), int32Value.get(), boolArrayValue.get(), stringValue.get(), request.get()})
            addClassDefinition(definition);
    }

    SmartPtr<ProtocolClass> valueClass{new ProtocolClass("protocol_value", 86, nullptr, nullptr)};
    SmartPtr<ProtocolClass> int32Value{new ProtocolClass(
        "int32_protocol_value", 88, make<ProtocolValue<std::int32_t>>,
        [](ProtocolClass& owner) { valueMember<core::Int32AttributeDefinition, std::int32_t>(owner, 75); },
        valueClass.get())};
    SmartPtr<ProtocolClass> boolArrayValue{new ProtocolClass(
        "bool_array_protocol_value", 17, make<ProtocolValue<std::vector<bool>>>,
        [](ProtocolClass& owner) {
            valueMember<core::BoolArrayAttributeDefinition, std::vector<bool>>(owner, 18);
        },
        valueClass.get())};
    SmartPtr<ProtocolClass> stringValue{new ProtocolClass(
        "string_protocol_value", 44, make<ProtocolValue<String>>,
        [](ProtocolClass& owner) { valueMember<core::StringAttributeDefinition, String>(owner, 41); },
        valueClass.get())};
    SmartPtr<ProtocolClass> request{new ProtocolClass(
        "invoke_operation_request", 39, make<InvokeOperationRequest>, [](ProtocolClass& owner) {
            using Target = core::AttributeField<core::Int32AttributeDefinition, InvokeOperationRequest,
                                                &InvokeOperationRequest::target>;
            using Operation = core::AttributeField<core::Int32AttributeDefinition, InvokeOperationRequest,
                                                   &InvokeOperationRequest::operation>;
            owner.addMemberDefinition(new Target({.name = "object_id",
                                                  .id = 29,
                                                  .declaringClass = &owner,
                                                  .defaultValue = std::nullopt,
                                                  .minimum = std::nullopt,
                                                  .maximum = std::nullopt}));
            owner.addMemberDefinition(new Operation({.name = "operation_id",
                                                     .id = 81,
                                                     .declaringClass = &owner,
                                                     .defaultValue = std::nullopt,
                                                     .minimum = std::nullopt,
                                                     .maximum = std::nullopt}));
            auto* module = static_cast<ProtocolModule*>(owner.getModule());
            owner.arguments.assign(
                new ArgumentsRelationship({.name = "arguments",
                                           .id = 37,
                                           .kind = core::RelationshipDefinition::sharedKind(),
                                           .elementName = "argument",
                                           .declaringClass = &owner,
                                           .targetClass = module->valueClass.get(),
                                           .maxCount = std::nullopt}));
            owner.addMemberDefinition(owner.arguments.get());
        })};
};

void InvokeOperationRequest::bindRelationships()
{
    argumentsHandle = base::core::makeCounted<core::OneToManyRelationship>(
        this, static_cast<ProtocolClass*>(definition_)->arguments.get());
}

struct ProtocolModel
{
    ProtocolModel()
    {
        model->addModule(module.get());
        module->addRequiredModule(model->getCoreModule());
        module->initializeClasses();
    }
    template <class T> SmartPtr<T> create(ProtocolClass& definition) const
    {
        SmartPtr<ModelObject> object = definition.createInstance();
        object->bindRelationships();
        return SmartPtr<T>(static_cast<T*>(object.get()));
    }

    SmartPtr<core::Model> model{new core::Model()};
    SmartPtr<ProtocolModule> module{new ProtocolModule()};
};

const char* const exampleText = "{\n"
                                "\tclass : \"olvest_protocol.invoke_operation_request(39)\",\n"
                                "\tobject_id : 1,\n"
                                "\tdata :\n"
                                "\t{\n"
                                "\t\t\"object_id(29)\" : 1042,\n"
                                "\t\t\"operation_id(81)\" : 3,\n"
                                "\t\t\"arguments(37)\" : \n"
                                "\t\t[\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.int32_protocol_value(88)\",\n"
                                "\t\t\t\tobject_id : 2,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(75)\" : 5\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.bool_array_protocol_value(17)\",\n"
                                "\t\t\t\tobject_id : 3,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(18)\" : \n"
                                "\t\t\t\t\t{\n"
                                "\t\t\t\t\t\ttype : \"bool[]\",\n"
                                "\t\t\t\t\t\tdata : [true,false,true]\n"
                                "\t\t\t\t\t}\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.string_protocol_value(44)\",\n"
                                "\t\t\t\tobject_id : 4,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(41)\" : \"Lead \\\"A\\\"\\tnew\"\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},{ object_ref : 2 }\n"
                                "\t\t]\n"
                                "\t}\n"
                                "}";

TEST(JSONFormat, theExampleIsWrittenByteForByteAndReadsBackToTheSameGraph)
{
    const ProtocolModel protocol;
    auto request = protocol.create<InvokeOperationRequest>(*protocol.module->request);
    request->target = 1042;
    request->operation = 3;
    auto number = protocol.create<ProtocolValue<std::int32_t>>(*protocol.module->int32Value);
    number->value = 5;
    auto flags = protocol.create<ProtocolValue<std::vector<bool>>>(*protocol.module->boolArrayValue);
    flags->value = {true, false, true};
    auto text = protocol.create<ProtocolValue<String>>(*protocol.module->stringValue);
    text->value = "Lead \"A\"\tnew";
    request->arguments = {number, flags, text, number};

    // Through the format, as UTF-8 bytes.
    std::vector<std::uint8_t> bytes;
    SmartPtr<io::ObjectOutput> output = JSONSerializationFormat::instance().createOutput(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    core::writeObject(request.get(), *output, core::defaultWriteOptions());
    output->flush();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), exampleText);
    EXPECT_EQ(JSONSerializationFormat::instance().getTextEncoding(), &base::core::UTF8Encoding::instance());

    SmartPtr<ModelObject> back =
        readObjectFromText(String::fromUtf8(exampleText), *protocol.model, protocol.module->request.get(),
                           core::defaultReadOptions());
    auto& read = static_cast<InvokeOperationRequest&>(*back);
    EXPECT_EQ(read.target, 1042);
    EXPECT_EQ(read.operation, 3);
    ASSERT_EQ(read.arguments.size(), 4u);
    // The reference to object 2 at the end of the list is the first argument read.
    EXPECT_EQ(read.arguments[3].get(), read.arguments[0].get());
    EXPECT_EQ(static_cast<ProtocolValue<std::int32_t>&>(*read.arguments[0]).value, 5);
    EXPECT_EQ(static_cast<ProtocolValue<std::vector<bool>>&>(*read.arguments[1]).value,
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(static_cast<ProtocolValue<String>&>(*read.arguments[2]).value.toUtf8(), "Lead \"A\"\tnew");
    EXPECT_EQ(writeObjectToText(back.get(), core::defaultWriteOptions()).toUtf8(), exampleText);
}

// Random graphs over the framework's test module: the text of a graph read back writes the same
// text again.
class JSONRandomGraphs : public ::testing::Test
{
protected:
    core::test::TestModel testModel;
    core::test::RandomGraphs graphs{testModel};

    void expectRoundTrip(ModelObject* root, const core::ClassDefinition* expected,
                         const core::WriteOptions& writeOptions, const core::ReadOptions& readOptions)
    {
        const String text = writeObjectToText(root, writeOptions);
        SmartPtr<ModelObject> back;
        try {
            back = readObjectFromText(text, *testModel.model, expected, readOptions);
        } catch (const base::core::Exception& error) {
            FAIL() << error.getMessage().toUtf8() << "\n" << text.toUtf8();
        }
        EXPECT_EQ(writeObjectToText(back.get(), writeOptions).toUtf8(), text.toUtf8());
    }
};

TEST_F(JSONRandomGraphs, treesWithWeakLinksRoundTripAsText)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        SmartPtr<core::test::Node> root = graphs.treeWithLinks(4);
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), core::defaultWriteOptions(),
                        core::defaultReadOptions());
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), core::allPropertiesWriteOptions(),
                        core::allPropertiesReadOptions());
    }
}

TEST_F(JSONRandomGraphs, everyAttributeKindRoundTripsAsText)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        SmartPtr<core::test::EveryKind> object = graphs.everyKind();
        expectRoundTrip(object.get(), testModel.module->everyKindClass.get(), core::defaultWriteOptions(),
                        core::defaultReadOptions());
    }
}

} // namespace
} // namespace olvest::json_io
