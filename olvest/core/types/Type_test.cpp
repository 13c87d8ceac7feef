/*
 * Tests the type system as a whole: assignability, equality, names, members, access expressions,
 * failed conversions and the types that definitions report. The fixture gives each test a studio
 * model together with plain pointers to the primitive types and to a few class types. Small
 * helpers build value, list and function types, new on each call, so a test can tell structural
 * equality from identity. Most checks compare names as text or look at the dynamic type of the
 * expression built.
 */
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/types/MemberAccess.h"
#include "olvest/core/types/PrimitiveTypes.h"
#include "olvest/core/types/ValueType.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using test::illegalState;

using test::text;

// A type held for a table row, given as a plain shared type or as a new counted one.
struct HeldType
{
    // Both constructors are implicit on purpose, so a table row can name a shared type such as
    // int32 or pass the result of valueOf without a wrapper. Holding a reference matters for the
    // latter: nothing else owns the new type once the row is built.
    HeldType(Type* plain) : type(plain) {}
    HeldType(SmartPtr<Type> counted) : type(std::move(counted)) {}
    Type* operator->() const { return type.get(); }
    Type* get() const { return type.get(); }

    SmartPtr<Type> type;
};

// Returns a separate object on each call, unlike ValueType::shared, so two calls with int32 give
// types that are equal but not identical.
SmartPtr<Type> valueOf(Type* type)
{
    return base::core::makeCounted<ValueType>(type);
}

SmartPtr<Type> listOf(Type* type)
{
    return base::core::makeCounted<ListType>(type);
}

// Copies the parameters' references into the vector, so the function type receives the very
// instances it was given. The equality test depends on that.
SmartPtr<Type> function(std::initializer_list<HeldType> parameters, Type* result)
{
    std::vector<SmartPtr<Type>> types;
    for (const HeldType& parameter : parameters)
        types.push_back(parameter.type);
    return base::core::makeCounted<FunctionType>(std::move(types), result);
}

class TypeTest : public ::testing::Test
{
protected:
    // Must stay the first member: members are initialised in order of declaration, and track,
    // document and object below are read from it. Those are plain pointers that hold no reference
    // of their own.
    studio::Studio studio;
    Type* int32 = Int32Type::instance();
    Type* int64 = Int64Type::instance();
    Type* float32 = FloatType::instance();
    Type* float64 = DoubleType::instance();
    Type* boolean = BoolType::instance();
    Type* string = StringType::instance();
    Type* track = studio.module->track->getType().get();
    Type* document = studio.module->document->getType().get();
    Type* object = studio.model->getCoreModule()->getObjectClass()->getType().get();
};

TEST_F(TypeTest, AssignabilityFollowsTheWideningRules)
{
    struct Case
    {
        const char* name;
        HeldType source;
        HeldType target;
        bool assignable;
    };
    // Widening is not transitive by itself: int64 to double is false because Int64Type keeps the
    // identity rule of PrimitiveType, though int32 reaches both. List types follow their elements,
    // so list<int32> goes to list<double>, whereas value types do not widen: value<int32> to
    // value<double> is false. For functions the result widens in the same direction as a plain
    // value, and the number of parameters must agree.
    const Case cases[] = {
        {"int32 to int32", int32, int32, true},
        {"int32 to int64", int32, int64, true},
        {"int32 to float", int32, float32, true},
        {"int32 to double", int32, float64, true},
        {"int32 to bool", int32, boolean, false},
        {"int64 to int32", int64, int32, false},
        {"int64 to double", int64, float64, false},
        {"double to int32", float64, int32, false},
        {"double to float", float64, float32, false},
        {"float to double", float32, float64, true},
        {"float to int32", float32, int32, false},
        {"bool to string", boolean, string, false},
        {"string to string", string, string, true},
        {"UUID to UUID", UUIDType::instance(), UUIDType::instance(), true},
        {"int32[] to int64[]", Int32ArrayType::instance(), Int64ArrayType::instance(), false},
        {"void to void", VoidType::instance(), VoidType::instance(), true},
        {"value<int32> to separate value<int32>", valueOf(int32), valueOf(int32), true},
        {"value<int32> to value<double>", valueOf(int32), valueOf(float64), false},
        {"value<int32> to int32", valueOf(int32), int32, false},
        {"int32 to value<int32>", int32, valueOf(int32), false},
        {"class to itself", track, track, true},
        {"class to its superclass", track, object, true},
        {"superclass to subclass", object, track, false},
        {"class to an unrelated class", track, document, false},
        {"class to value of it", track, valueOf(track), false},
        {"list<track> to list<track>", listOf(track), listOf(track), true},
        {"list<track> to list<object>", listOf(track), listOf(object), true},
        {"list<object> to list<track>", listOf(object), listOf(track), false},
        {"list<track> to track", listOf(track), track, false},
        {"list<int32> to list<double>", listOf(int32), listOf(float64), true},
        {"(int32) => int32 to (int32) => double", function({int32}, int32), function({int32}, float64), true},
        {"(int32) => double to (int32) => int32", function({int32}, float64), function({int32}, int32),
         false},
        {"(int32) => void to (int32 int32) => void", function({int32}, VoidType::instance()),
         function({int32, int32}, VoidType::instance()), false},
        // Parameters are contravariant: a function of doubles serves callers that pass int32.
        {"(double) => void to (int32) => void", function({float64}, VoidType::instance()),
         function({int32}, VoidType::instance()), true},
        {"(int32) => void to (double) => void", function({int32}, VoidType::instance()),
         function({float64}, VoidType::instance()), false},
        {"function to value", function({}, VoidType::instance()), valueOf(int32), false},
    };
    // Each row is asked from both ends, since isAssignableFrom should give the same answer as
    // isAssignableTo on the source. The row's name is printed on failure.
    for (const Case& c : cases) {
        EXPECT_EQ(c.source->isAssignableTo(c.target.get()), c.assignable) << c.name;
        EXPECT_EQ(c.target->isAssignableFrom(c.source.get()), c.assignable) << c.name;
    }
}

TEST_F(TypeTest, EqualityComparesStructureForComposedTypesOnly)
{
    // Each valueOf call makes a new object, so a true result here can't come from comparing
    // addresses.
    EXPECT_TRUE(valueOf(int32)->equals(valueOf(int32).get()));
    EXPECT_FALSE(valueOf(int32)->equals(valueOf(float64).get()));
    EXPECT_FALSE(valueOf(float64)->equals(valueOf(int32).get()));
    EXPECT_TRUE(listOf(track)->equals(listOf(track).get()));
    EXPECT_FALSE(listOf(track)->equals(listOf(object).get()));
    // Shared by both function types in the next check, so their parameter types are one instance.
    // The check after it calls valueOf twice and so gets two.
    SmartPtr<Type> parameter = valueOf(int32);
    EXPECT_TRUE(function({parameter}, int32)->equals(function({parameter}, int32).get()));
    // Parameter types must be the same instances, not merely equal.
    EXPECT_FALSE(function({valueOf(int32)}, int32)->equals(function({valueOf(int32)}, int32).get()));
    EXPECT_FALSE(int32->equals(int64));
    EXPECT_TRUE(track->equals(track));
}

TEST_F(TypeTest, NamesAreComposedFromTheirParts)
{
    // Function types write their parameters without a separator, so two int32 parameters read
    // "int32int32"; an operation's toString does put ", " between them. Class types carry their
    // module's name, as in "studio.track", and composed names nest, as in
    // "value<list<studio.track>>".
    const std::pair<HeldType, const char*> cases[] = {
        {int32, "int32"},
        {VoidType::instance(), "void"},
        {UUIDType::instance(), "UUID"},
        {ModelPathType::instance(), "model_path"},
        {Int64ArrayType::instance(), "int64[]"},
        {ByteArrayType::instance(), "byte[]"},
        {BoolArrayType::instance(), "bool[]"},
        {valueOf(boolean), "value<bool>"},
        {listOf(int32), "list<int32>"},
        {function({int32, int32}, VoidType::instance()), "(int32int32) => void"},
        {track, "studio.track"},
        {studio.module->document->tracks->getType(), "value<list<studio.track>>"},
        {studio.module->document->transport->getType(), "value<studio.transport>"},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(text(type->toString()), name);
}

TEST_F(TypeTest, MembersListStringFirstAndTheTypesOwnAfter)
{
    // Turns each member into "name:type", so one comparison covers names, types and order
    // together.
    auto names = [](Type* type) {
        TypeMembers members;
        type->collectMembers(members);
        std::vector<std::string> result;
        for (const auto& member : members)
            result.push_back(text(member->getName()) + ":" + text(member->getType()->toString()));
        return result;
    };
    // The string member comes from Type::collectMembers, and the other three follow in the order
    // in which Int32Type's constructor adds them.
    EXPECT_EQ(names(int32),
              (std::vector<std::string>{"string:string", "double:double", "float:float", "int64:int64"}));
    EXPECT_EQ(names(float64), (std::vector<std::string>{"string:string", "round_int32:double"}));
    EXPECT_EQ(names(float32), (std::vector<std::string>{"string:string", "double:double"}));
    // A class type lists no builtin members at all, not even "string".
    EXPECT_EQ(names(track), std::vector<std::string>{});
    // Held in a variable because names takes a plain pointer, and the later checks need the same
    // instance.
    SmartPtr<Type> value = valueOf(int32);
    EXPECT_EQ(names(value.get()),
              (std::vector<std::string>{"string:string", "value:int32", "value:(int32) => void"}));

    // The attribute comes before the operation of the same name.
    EXPECT_EQ(value->findMember("value"), static_cast<ValueType*>(value.get())->getValueAttribute());
    EXPECT_TRUE(boolean->findMember("string"));
    EXPECT_FALSE(boolean->findMember("double"));
    EXPECT_EQ(text(static_cast<ValueType*>(value.get())->getSetValueOperation()->toString()),
              "void value(int32 value)");
}

TEST_F(TypeTest, MembersBuildTheirAccessExpressions)
{
    SmartPtr<Expression> five(new Int32Literal(5));
    SmartPtr<Expression> half(new DoubleLiteral(0.5));
    // Pass only names the type really has: findMember gives null for an unknown one, and the
    // result is used without a check.
    auto access = [](Type* type, const char* member, Expression* receiver) {
        return SmartPtr<Expression>(type->findMember(member)->createAccess(receiver));
    };
    // A literal of the type converts to a string literal of its text; anything else to an access.
    SmartPtr<Expression> literal = access(int32, "string", five.get());
    // An assertion that ends the test here, because the next line casts and dereferences the
    // result without checking it.
    ASSERT_NE(dynamic_cast<StringLiteral*>(literal.get()), nullptr);
    EXPECT_EQ(text(static_cast<StringLiteral*>(literal.get())->getValue()->value()), "5");
    // The receiver is a double literal, so its type is not int32. The literal shortcut is skipped
    // and an access expression is built.
    EXPECT_NE(dynamic_cast<Int32ToStringExpression*>(access(int32, "string", half.get()).get()), nullptr);
    // The receiver's type is not checked: an int32 literal passed to bool's member still gives a
    // BoolToStringExpression.
    EXPECT_NE(dynamic_cast<BoolToStringExpression*>(access(boolean, "string", five.get()).get()), nullptr);
    EXPECT_NE(dynamic_cast<RoundDoubleToInt32Expression*>(access(float64, "round_int32", half.get()).get()),
              nullptr);
    SmartPtr<Type> value = valueOf(int32);
    EXPECT_NE(dynamic_cast<GetValueExpression*>(access(value.get(), "value", five.get()).get()), nullptr);

    // One check for each target in Int32Type's conversion list. The same receiver serves all
    // three, because the held reference in five keeps it alive.
    SmartPtr<Expression> widened(int32->createTypeConversion(five.get(), float64));
    EXPECT_NE(dynamic_cast<Int32ToDoubleExpression*>(widened.get()), nullptr);
    SmartPtr<Expression> toFloat(int32->createTypeConversion(five.get(), float32));
    EXPECT_NE(dynamic_cast<Int32ToFloatExpression*>(toFloat.get()), nullptr);
    SmartPtr<Expression> toInt64(int32->createTypeConversion(five.get(), int64));
    EXPECT_NE(dynamic_cast<Int32ToInt64Expression*>(toInt64.get()), nullptr);
    // The class of the expression follows from the type asked and the target, not from the
    // receiver, which here is a double literal.
    SmartPtr<Expression> single(float32->createTypeConversion(half.get(), float64));
    EXPECT_NE(dynamic_cast<FloatToDoubleExpression*>(single.get()), nullptr);
}

TEST_F(TypeTest, ImpossibleConversionsAreIllegalStates)
{
    // A null value is enough, because each of these calls reports before using it. The first and
    // third reach Type's default methods. The second searches int32's own conversions, finds none
    // for bool and reports with its own wording.
    EXPECT_EQ(illegalState([&] { string->createConvertToStringExpression(nullptr, nullptr); }),
              "Illegal state: string should override createConvertToStringExpression");
    EXPECT_EQ(illegalState([&] { int32->createTypeConversion(nullptr, boolean); }),
              "Illegal state: Cannot convert from int32 to bool");
    EXPECT_EQ(illegalState([&] { float64->createTypeConversion(nullptr, int32); }),
              "Illegal state: double needs to override createTypeConversion to convert to int32");
    // Comes after the message checks because it lasts until the end of the test. With it in place
    // the report returns, and the caller receives null instead of an expression.
    test::AssertionsOff off;
    EXPECT_EQ(string->createConvertToStringExpression(nullptr, nullptr), nullptr);
}

TEST_F(TypeTest, DefinitionsReportTheirTypes)
{
    // Hides the fixture's track on purpose: this is the class definition, while the fixture's
    // member is the type that the definition reports.
    auto* track = studio.module->track.get();
    // Compares addresses: a string attribute reports the shared value type itself, not an equal
    // copy. The next line compares only the name.
    EXPECT_EQ(track->findAttributeByName("name")->getType().get(), ValueType::shared(StringType::instance()));
    EXPECT_EQ(text(track->findAttributeByName("gains")->getType()->toString()), "value<float[]>");
    EXPECT_EQ(track->findAttributeByName("managed_object_ID")->getType().get(), ValueType::shared(int32));
    // An attribute can be found by name and still have no type, so callers of getType must allow
    // for null.
    EXPECT_EQ(track->findAttributeByName("filter")->getType(), nullptr);
    EXPECT_EQ(text(track->findMemberByName("set_volume")->getType()->toString()), "(doubleint32) => void");
    EXPECT_FALSE(VoidType::instance()->isInstantiable());
    EXPECT_TRUE(studio.module->track->getType()->isInstantiable());
    EXPECT_FALSE(object->isInstantiable());
    // The index type is int32 whatever the elements are, here float.
    EXPECT_EQ(static_cast<ArrayType*>(FloatArrayType::instance())->getIndexType().get(), int32);
}

} // namespace
} // namespace olvest::core
