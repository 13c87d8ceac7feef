// schema-dump: installs every module of the schema and prints the runtime registry (what the
// framework holds, not the data files) as canonical JSON: sorted keys, two-space indent.
//
//   schema-dump [FILE]        to FILE, or to standard output

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/types/PrimitiveTypes.h"
#include "olvest/protocol/ProtocolModel.h"

#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Integer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace olvest::core;

// A JSON value; objects keep their keys sorted.
struct Json
{
    using Object = std::map<std::string, Json>;
    using Array = std::vector<Json>;
    // Arrays and objects sit behind shared pointers because Json is still incomplete here and
    // cannot hold containers of itself by value. Copying a Json therefore shares its array or
    // object instead of duplicating it. The constructors below fill these pointers with
    // make_shared, and print relies on that: it dereferences them without a null test.
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, std::shared_ptr<Array>,
                 std::shared_ptr<Object>>
        value = nullptr;

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : value(b) {}
    Json(std::int32_t n) : value(std::int64_t(n)) {}
    Json(std::int64_t n) : value(n) {}
    Json(std::uint64_t n) : value(std::int64_t(n)) {}
    Json(double d) : value(d) {}
    Json(std::string s) : value(std::move(s)) {}
    // Needed beside the std::string constructor: without it a string literal would take the bool
    // constructor, since pointer to bool is a standard conversion and is preferred to building a
    // std::string, and "array" would print as true.
    Json(const char* s) : value(std::string(s)) {}
    Json(Array a) : value(std::make_shared<Array>(std::move(a))) {}
    Json(Object o) : value(std::make_shared<Object>(std::move(o))) {}
};

// Writes text as a JSON string. Bytes from 0x20 up, other than the quote and the backslash, pass
// through unchanged, so multi-byte UTF-8 sequences stay as they are.
void quote(std::ostream& out, const std::string& text)
{
    out << '"';
    // The loop variable is unsigned so that UTF-8 bytes above 0x7F do not become negative and fall
    // into the control character branch.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c == '\n')
            out << "\\n";
        else if (c == '\t')
            out << "\\t";
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out << escaped;
        } else
            out << c;
    }
    out << '"';
}

// Numbers as the shortest text that reads back as the same double, with a point or an exponent.
std::string number(double value)
{
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out.
    char text[64];
    auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string result(text, end);
    // Keeps a real recognisable as one: 3.0 comes out of to_chars as "3" and gets ".0" added,
    // while 0.5 or 1e+30 stay as they are. The value must be finite, or "inf" would become
    // "inf.0"; numberOf turns such values into strings before they get here.
    if (result.find_first_of(".e") == std::string::npos)
        result += ".0";
    return result;
}

// Prints a value recursively. The caller has already placed the cursor, so indent is not written
// before the value itself: it is the column of the closing bracket, and the children go two
// columns further in. No newline follows the value, so main adds the final one.
void print(std::ostream& out, const Json& json, int indent)
{
    const std::string pad(static_cast<std::size_t>(indent + 2), ' ');
    // The last branch, without a test of its own, takes the objects; a new alternative in the
    // variant needs a branch ahead of it.
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                out << "null";
            else if constexpr (std::is_same_v<T, bool>)
                out << (value ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::int64_t>)
                out << value;
            else if constexpr (std::is_same_v<T, double>)
                out << number(value);
            else if constexpr (std::is_same_v<T, std::string>)
                quote(out, value);
            else if constexpr (std::is_same_v<T, std::shared_ptr<Json::Array>>) {
                if (value->empty()) {
                    // An empty array stays on one line; the return leaves the lambda, not a loop.
                    out << "[]";
                    return;
                }
                out << "[\n";
                for (std::size_t i = 0; i < value->size(); ++i) {
                    out << pad;
                    print(out, (*value)[i], indent + 2);
                    out << (i + 1 < value->size() ? ",\n" : "\n");
                }
                out << std::string(static_cast<std::size_t>(indent), ' ') << "]";
            } else {
                if (value->empty()) {
                    out << "{}";
                    return;
                }
                out << "{\n";
                std::size_t i = 0;
                // The map iterates in byte order of its keys, so the output does not depend on the
                // order in which the describing functions filled the object.
                for (const auto& [key, item] : *value) {
                    out << pad;
                    quote(out, key);
                    out << ": ";
                    print(out, item, indent + 2);
                    // The map has no index, so i counts the entries written: with two entries it
                    // is 1 after the first, which gets a comma, and 2 after the last, which does
                    // not.
                    out << (++i < value->size() ? ",\n" : "\n");
                }
                out << std::string(static_cast<std::size_t>(indent), ' ') << "}";
            }
        },
        json.value);
}

std::string utf8(const base::core::String& text)
{
    return text.toUtf8();
}

// A number as the data writes it: integers as integers, reals that JSON cannot write as text.
Json numberOf(const base::core::Number* value, bool real)
{
    // A missing default or bound becomes null.
    if (!value)
        return nullptr;
    // The cast is unchecked: real may be false only where the value is an Integer.
    // describeAttribute derives it from the member kind.
    if (!real)
        return Json(static_cast<const base::core::Integer*>(value)->int64Value());
    double d = value->doubleValue();
    if (std::isnan(d))
        return "nan";
    // These texts go through the const char* constructor of Json and so print as quoted strings.
    if (std::isinf(d))
        return d > 0 ? "inf" : "-inf";
    return d;
}

// Indexed by the distance of a kind from MemberKind::byteArray, so the order here must follow the
// enumeration up to boolArray: a kind three places after byteArray gives "int64".
const char* const arrayElements[] = {"byte", "int16", "int32", "int64", "float", "double", "string", "bool"};

// "kind" and "type" of a member, with its default and bounds.
void describeAttribute(AttributeDefinition& attribute, Json::Object& out)
{
    const MemberKind kind = attribute.getMemberKind();
    // The four keys are set to null first, so that each attribute has them in the output and the
    // branches below fill in just what they know.
    out["default"] = nullptr;
    out["min"] = nullptr;
    out["max"] = nullptr;
    out["type"] = nullptr;
    // Array members end here: they get an element type, while their default and bounds stay null.
    if (kind >= MemberKind::byteArray && kind <= MemberKind::boolArray) {
        out["kind"] = "array";
        out["type"] = arrayElements[static_cast<int>(kind) - static_cast<int>(MemberKind::byteArray)];
        return;
    }
    // The generic lambda is compiled once for each definition class the visitor hands over, and if
    // constexpr drops the branches that would not compile for it. A class that matches no branch
    // keeps its nulls.
    visitAttribute(attribute, [&](auto& typed) {
        using Definition = std::remove_cvref_t<decltype(typed)>;
        if constexpr (std::is_base_of_v<NumericAttributeDefinition, Definition>) {
            const bool real = kind == MemberKind::float32 || kind == MemberKind::float64;
            out["default"] = numberOf(typed.getDefaultValue().get(), real);
            out["min"] = numberOf(typed.getMinimum().get(), real);
            out["max"] = numberOf(typed.getMaximum().get(), real);
        } else if constexpr (std::is_same_v<Definition, BoolAttributeDefinition>) {
            // A default of false is written as false, which keeps it apart from no default, which
            // stays null.
            if (typed.getDefaultValue())
                out["default"] = typed.getDefaultValue()->value();
        } else if constexpr (std::is_same_v<Definition, StringAttributeDefinition>) {
            if (typed.hasDefaultValue())
                out["default"] = utf8(typed.getDefaultValue());
        } else if constexpr (std::is_same_v<Definition, EnumAttributeDefinition>) {
            // For an enumeration "type" is the name of the enum, and the default is given by the
            // name of the value, not by its ordinal.
            out["type"] = utf8(typed.getEnumDefinition()->getName());
            if (typed.getDefaultValue())
                out["default"] = utf8(typed.getDefaultValue()->getName());
        }
    });
    // A kind missing from this table makes at() throw, which ends the dump instead of writing a
    // member without a kind. A new scalar attribute kind therefore needs an entry here.
    static const std::map<MemberKind, const char*> names = {
        {MemberKind::boolean, "bool"},  {MemberKind::int32, "int32"},     {MemberKind::int64, "int64"},
        {MemberKind::float32, "float"}, {MemberKind::float64, "double"},  {MemberKind::string, "string"},
        {MemberKind::uuid, "uuid"},     {MemberKind::enumeration, "enum"}};
    out["kind"] = names.at(kind);
}

Json parameter(const ParameterDefinition& parameter)
{
    Json::Object out{{"name", utf8(parameter.getName())}};
    // A typed parameter refers to a class or an enum of the schema and is described by that
    // definition's name. Other parameters are described from the text of their type.
    if (auto* typed = dynamic_cast<const TypedParameter*>(&parameter)) {
        out["kind"] = dynamic_cast<ClassDefinition*>(typed->getTypeDefinition()) ? "object" : "enum";
        out["type"] = utf8(typed->getTypeDefinition()->getName());
        return out;
    }
    base::core::SmartPtr<Type> type = parameter.getType();
    std::string name = dynamic_cast<UUIDType*>(type.get()) ? "uuid" : utf8(type->toString());
    // A type whose text is "byte[]" is split into kind "array" and type "byte", the form
    // describeAttribute gives to array members. The length test asks for at least one character
    // before the brackets.
    if (name.size() > 2 && name.ends_with("[]")) {
        out["kind"] = "array";
        out["type"] = name.substr(0, name.size() - 2);
    } else {
        out["kind"] = name;
        out["type"] = nullptr;
    }
    return out;
}

// Describes one member by its kind, which also decides the static casts below: attribute,
// operation, and otherwise relationship. Flags such as "reducible", "nullable" and "redeclared"
// are written when they hold and left out when they do not, so a reader must take a missing key as
// false.
Json member(MemberDefinition& definition, bool redeclared)
{
    Json::Object out{{"name", utf8(definition.getName())}, {"id", definition.getMemberId()}};
    const MemberKind kind = definition.getMemberKind();
    if (isAttributeKind(kind)) {
        auto& attribute = static_cast<AttributeDefinition&>(definition);
        describeAttribute(attribute, out);
        if (attribute.isReducible())
            out["reducible"] = true;
    } else if (kind == MemberKind::operation) {
        auto& operation = static_cast<OperationDefinition&>(definition);
        // Operations carry the same null keys as attributes, so that members can be read alike.
        // insert leaves "name" and "id", set above, untouched.
        out.insert({{"kind", "operation"},
                    {"type", nullptr},
                    {"default", nullptr},
                    {"min", nullptr},
                    {"max", nullptr}});
        Json::Array params;
        for (const auto& p : operation.getParameters())
            params.push_back(parameter(*p));
        out["params"] = std::move(params);
        if (operation.isReducible(nullptr, {}))
            out["reducible"] = true;
    } else {
        auto& relationship = static_cast<RelationshipDefinition&>(definition);
        out["type"] = utf8(relationship.getTargetClass()->getName());
        out["default"] = nullptr;
        out["rel"] = utf8(*relationship.getKind());
        if (kind == MemberKind::oneToMany) {
            auto& many = static_cast<OneToManyRelationshipDefinition&>(relationship);
            out["kind"] = "one_to_many";
            out["element"] = utf8(relationship.getElementName());
            out["min"] = many.getMinCount();
            // Both arms are wrapped in Json because a count and a null pointer have no common
            // type. Null here means that the number of elements has no upper limit.
            out["max"] = many.hasMaxCount() ? Json(many.getMaxCount()) : Json(nullptr);
        } else {
            auto& one = static_cast<OneToOneRelationshipDefinition&>(relationship);
            out["kind"] = kind == MemberKind::movableOneToOne ? "movable_one_to_one" : "one_to_one";
            out["min"] = nullptr;
            out["max"] = nullptr;
            // For a single target the element name is written just where it differs from the
            // relationship's own name; a one-to-many relationship has it in each case.
            if (relationship.getElementName() != relationship.getName())
                out["element"] = utf8(relationship.getElementName());
            if (one.isNullable())
                out["nullable"] = true;
        }
    }
    // The cast gives null for a member that is not a property, and flags of zero are left out.
    if (auto* property = dynamic_cast<PropertyDefinition*>(&definition); property && property->getFlags())
        out["flags"] = std::int32_t(property->getFlags());
    if (redeclared)
        out["redeclared"] = true;
    return out;
}

// The generated definition class is <X>Class: its last name without "Class".
std::string cppName(const ClassDefinition& definition)
{
    std::string name = utf8(base::core::Object::className(definition));
    // Without a colon rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name. A
    // name such as a::b::FooClass is cut to FooClass and then to Foo.
    name = name.substr(name.rfind(':') + 1);
    return name.ends_with("Class") ? name.substr(0, name.size() - 5) : name;
}

// Lists the members that the class declares or re-declares. Those it merely inherits appear under
// the superclass, so a reader of the dump has to follow "superclass" to collect the full set.
Json classOf(const ClassDefinition& definition)
{
    const ClassDefinition* superclass = definition.getSuperclass();
    Json::Array members;
    for (const auto& m : definition.getMembers()) {
        // The match is by member id, not by name. A class without a superclass has nothing to
        // re-declare.
        MemberDefinition* inherited = superclass ? superclass->findMemberById(m->getMemberId()) : nullptr;
        // A member that the superclass has too is re-declared when this class builds it with a
        // definition class of its own.
        const bool redeclared = inherited && typeid(*inherited) != typeid(*m);
        if (m->getDeclaringClass() == &definition || redeclared)
            members.push_back(member(*m, redeclared));
    }
    // The initializer list copies its entries into the map, which for "members" copies a shared
    // pointer and not the array.
    Json::Object out{{"id", definition.getId()},
                     {"superclass", superclass ? Json(utf8(superclass->getName())) : Json(nullptr)},
                     {"abstract", definition.isAbstract()},
                     {"cpp", cppName(definition)},
                     {"members", std::move(members)}};
    if (definition.hasDefaultInstance())
        out["default_instance"] = true;
    return out;
}

// The values form an array, not an object, so that they keep the order of the definition instead
// of being sorted by name.
Json enumOf(const EnumDefinition& definition)
{
    Json::Array values;
    for (const auto& value : definition.getValues())
        values.push_back(Json::Object{{"name", utf8(value->getName())}, {"ordinal", value->getValueId()}});
    return Json::Object{{"id", definition.getId()}, {"values", std::move(values)}};
}

Json modulesOf(const std::vector<const Model*>& models)
{
    Json::Object modules;
    for (const Model* model : models) {
        for (const auto& module : model->getModules()) {
            // The core module belongs to the framework's side of each model and is left out. It is
            // recognised by identity, not by its name.
            if (module.get() == model->getCoreModule())
                continue;
            Json::Object classes;
            for (const auto& c : module->getClasses())
                classes[utf8(c->getName())] = classOf(*c);
            Json::Object enums;
            for (const auto& e : module->getEnums())
                enums[utf8(e->getName())] = enumOf(*e);
            // Modules of all models share one object keyed by name; should two have the same name,
            // the one from the later model replaces the earlier.
            modules[utf8(module->getName())] =
                Json::Object{{"classes", std::move(classes)}, {"enums", std::move(enums)}};
        }
    }
    return Json::Object{{"modules", std::move(modules)}};
}

} // namespace

// Exit status: 0 for success and for --help, 1 when the output cannot be written, 2 for too many
// arguments.
int main(int argc, char** argv)
{
    const char* usage = "usage: schema-dump [FILE]\n"
                        "Prints the model schema that the engine's modules install, as JSON, to FILE or to\n"
                        "standard output.\n";
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::cout << usage;
        return 0;
    }
    if (argc > 2) {
        std::cerr << usage;
        return 2;
    }
    // The whole text is built in memory before the file is opened, so an exception while the
    // schema is walked leaves an existing file as it was.
    std::ostringstream text;
    // The engine's model, installed in the engine's order: the engine configuration (which brings
    // the preferences), the core module, the atom library.
    base::core::SmartPtr<Model> engine(new Model());
    kvl::engine_configuration::KavelEngineConfigurationModule::install(engine.get());
    kvl::core::KavelCoreModule::install(engine.get());
    kvl::common_atoms::KavelCommonAtomsModule::install(engine.get());
    // The protocol's model comes from its own instance and needs no installing here. Being first,
    // it gives way to the engine's model where module names coincide.
    print(text, modulesOf({olvest::protocol::ProtocolModel::instance(), engine.get()}), 0);
    text << "\n";
    if (argc == 1) {
        std::cout << text.str();
        return std::cout ? 0 : 1;
    }
    // Binary mode keeps the line ends as plain "\n", so that the file has the same bytes on each
    // platform.
    std::ofstream file(argv[1], std::ios::binary);
    file << text.str();
    // This covers a failed open as well: writing to a stream that did not open does nothing and
    // leaves it in its failed state.
    if (!file) {
        std::cerr << "schema-dump: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
