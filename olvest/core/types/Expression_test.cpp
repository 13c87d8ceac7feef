/*
 * Checks how expressions print, evaluate and fail, and how class invariants built from them are
 * judged. The tests share a fixture that makes a model, a node in it and an evaluation context for
 * that node. Receivers are literals or fixed-value terms; a type's member definition turns a
 * receiver into an access, the context evaluates it, and the result is compared as text. Failures
 * are checked as exceptions, as illegal state reports and, with assertions off, as null answers.
 */
#include "olvest/core/types/Expression.h"

#include "olvest/core/attributes/Attribute.h"
#include "olvest/core/errors/ExpressionException.h"
#include "olvest/core/objects/InvariantFailedException.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/types/ClassInvariant.h"
#include "olvest/core/types/EvaluationContext.h"
#include "olvest/core/types/MemberAccess.h"
#include "olvest/core/types/PrimitiveTypes.h"
#include "olvest/core/types/ValueType.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

// A term whose value is a fixed object, with a chosen precedence, standing in for the references
// to objects and values that expressions of invariants are built from.
class ConstantTerm : public Term
{
public:
    // The default precedence equals that of Term, so the term prints without parentheses unless a
    // test passes a lower one. Only the pointer to the text is kept, so it must outlive the term,
    // as a string literal does.
    ConstantTerm(base::core::Object* value, Type* type, std::int32_t precedence = 14, const char* text = "x")
        : value_(value), type_(type), precedence_(precedence), text_(text)
    {
    }
    std::int32_t getPrecedence() const override { return precedence_; }
    SmartPtr<Expression> checkSemantics(SemanticContext*) override { return SmartPtr<Expression>(this); }
    SmartPtr<Type> getType() const override { return type_; }
    void print(base::core::OutputStream& output) const override { output.writeCharacters(text_); }
    SmartPtr<base::core::Object> accept(ExpressionEvaluator&) override
    {
        // A null value selects the failure path: this exception is not an
        // ExpressionEvaluationException, so the context treats it as an internal error.
        if (!value_)
            throw base::core::IOException("no value here");
        return value_;
    }

private:
    SmartPtr<base::core::Object> value_;
    SmartPtr<Type> type_;
    std::int32_t precedence_;
    const char* text_;
};

// Makes results comparable as strings: a boxed text yields its content, another object its
// toString, and a null pointer the word null.
std::string text(const SmartPtr<base::core::Object>& value)
{
    if (auto* box = dynamic_cast<base::core::Value<base::core::String>*>(value.get()))
        return box->value().toUtf8();
    return value ? value->toString().toUtf8() : "null";
}

// The members are public because the table lambdas reach them through an ExpressionTest reference,
// which protected access from a class generated by TEST_F would not allow.
class ExpressionTest : public testing::Test
{
public:
    ExpressionTest() : object(model.newNode()), context(new EvaluationContext(object.get())) {}

    // The member's access over receiver, evaluated, as text.
    std::string evaluateMember(Type* type, const char* member, Expression* receiver)
    {
        // The check is not a fatal one, since gtest's ASSERT macros can only be used in functions
        // returning void.
        SmartPtr<TypeMemberDefinition> definition = type->findMember(member);
        EXPECT_TRUE(definition) << member;
        SmartPtr<Expression> access = definition->createAccess(receiver);
        return text(context->evaluate(access.get()));
    }

    // The order of these three matters: members are initialised as declared, the node comes from
    // the model and the context is built on the node. They are released in the reverse order.
    test::TestModel model;
    SmartPtr<test::Node> object;
    SmartPtr<EvaluationContext> context;
};

TEST_F(ExpressionTest, PrintsLiteralsAndAccesses)
{
    SmartPtr<Expression> quoted(new StringLiteral("say \"hi\""));
    // The inner quotes come out bare, so the printed text holds four quote characters in a row of
    // plain text, with no backslash.
    EXPECT_EQ(quoted->toString().toUtf8(), "\"say \"hi\"\"");
    EXPECT_EQ(quoted->getPrecedence(), 14);
    SmartPtr<TypeMemberDefinition> string = Int32Type::instance()->findMember("string");
    // The receivers cover the three ways of printing: precedence 14 stays bare, precedence 3 is
    // enclosed, and the literal 5 is enclosed although its precedence is 14, because it is a
    // number.
    struct Case
    {
        Expression* receiver;
        const char* printed;
    } cases[] = {
        {new ConstantTerm(new base::core::Int32(5), Int32Type::instance(), 14, "count"), "count.string"},
        {new ConstantTerm(new base::core::Int32(5), Int32Type::instance(), 3, "a + b"), "(a + b).string"},
        {new Int32Literal(5), "(5).string"},
    };
    for (const Case& c : cases) {
        // The access keeps its receiver in a counted pointer, so the object created in the table
        // lives as long as the access.
        SmartPtr<Expression> access(new Int32ToStringExpression(c.receiver, string.get()));
        EXPECT_EQ(access->toString().toUtf8(), c.printed);
        EXPECT_EQ(access->getPrecedence(), 14);
        EXPECT_TRUE(access->getType()->equals(StringType::instance()));
    }
}

TEST_F(ExpressionTest, EvaluatesTheBuiltinMembers)
{
    // Each case receives the fixture as an argument, so the lambdas need no capture.
    struct Case
    {
        std::function<std::string(ExpressionTest&)> evaluate;
        const char* expected;
    } cases[] = {
        // A literal converts to a string literal of its text.
        {[](ExpressionTest& t) {
             return t.evaluateMember(Int32Type::instance(), "string", new Int32Literal(-42));
         },
         "-42"},
        {[](ExpressionTest& t) {
             // This receiver is no literal, so its text has to come from evaluating it.
             return t.evaluateMember(Int32Type::instance(), "string",
                                     new ConstantTerm(new base::core::Int32(7), Int32Type::instance()));
         },
         "7"},
        {[](ExpressionTest& t) {
             // 2 to the power 40 does not fit in 32 bits; cut down to its low 32 bits it would be
             // 0.
             return t.evaluateMember(
                 Int64Type::instance(), "string",
                 new ConstantTerm(new base::core::Int64(1LL << 40), Int64Type::instance()));
         },
         "1099511627776"},
        {[](ExpressionTest& t) {
             // "%g" alone would give 3; the added ".0" marks the text as a real number.
             return t.evaluateMember(DoubleType::instance(), "string",
                                     new ConstantTerm(new base::core::Double(3), DoubleType::instance()));
         },
         "3.0"},
        {[](ExpressionTest& t) {
             return t.evaluateMember(FloatType::instance(), "string",
                                     new ConstantTerm(new base::core::Float(0.5f), FloatType::instance()));
         },
         "0.5"},
        {[](ExpressionTest& t) {
             return t.evaluateMember(
                 BoolType::instance(), "string",
                 new ConstantTerm(base::core::BoolObject::trueObject().get(), BoolType::instance()));
         },
         "true"},
        {[](ExpressionTest& t) {
             // A half tells the rounding modes apart: away from zero gives 3, while rounding to
             // even would give 2.
             return t.evaluateMember(DoubleType::instance(), "round_int32", new DoubleLiteral(2.5));
         },
         "3"},
        {[](ExpressionTest& t) {
             // The negative half must also move away from zero; adding 0.5 and taking the floor
             // would give -2.
             return t.evaluateMember(DoubleType::instance(), "round_int32", new DoubleLiteral(-2.5));
         },
         "-3"},
        {[](ExpressionTest& t) {
             return t.evaluateMember(FloatType::instance(), "double", new FloatLiteral(0.25f));
         },
         "0.25"},
        {[](ExpressionTest& t) {
             // Conversions are requested by target type instead of by member name. The text 5.0
             // shows that the result is a real number, as an int32 would print 5.
             SmartPtr<Expression> conversion =
                 Int32Type::instance()->createTypeConversion(new Int32Literal(5), DoubleType::instance());
             return text(t.context->evaluate(conversion.get()));
         },
         "5.0"},
        {[](ExpressionTest& t) {
             SmartPtr<Expression> conversion =
                 Int32Type::instance()->createTypeConversion(new Int32Literal(5), Int64Type::instance());
             return text(t.context->evaluate(conversion.get()));
         },
         "5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.evaluate(*this), c.expected);
}

TEST_F(ExpressionTest, ReadsAndSetsValueHolders)
{
    object->count = 12;
    SmartPtr<Attribute> count = object->getAttributeByName("count");
    SmartPtr<ValueType> type(ValueType::shared(Int32Type::instance()));
    // The receiver evaluates to the attribute handle, not to the number; the access then reads 12
    // through that handle.
    EXPECT_EQ(evaluateMember(type.get(), "value", new ConstantTerm(count.get(), type.get())), "12");

    test::AssertionsOff quiet; // the test node's count has no client to record into
    SmartPtr<TypeMemberDefinition> setter;
    TypeMembers members;
    type->collectMembers(members);
    // Two members are named "value", one that reads and one that sets, so the name alone does not
    // identify the setter. The class of the definition decides.
    for (const auto& member : members)
        if (member->getName().toUtf8() == "value" &&
            dynamic_cast<BuiltinTypeOperationDefinition*>(member.get()))
            setter = member;
    ASSERT_TRUE(setter);
    SmartPtr<Expression> access = setter->createAccess(new ConstantTerm(count.get(), type.get()));
    // A borrowed pointer, valid while access holds the expression.
    auto* set = dynamic_cast<SetValueExpression*>(access.get());
    ASSERT_NE(set, nullptr);
    EXPECT_THROW(context->evaluate(set), ExpressionEvaluationException);
    // The argument can be supplied after the access was built, and the same expression can then be
    // evaluated again.
    set->setArgument(new Int32Literal(13));
    EXPECT_EQ(text(context->evaluate(set)), "null");
}

TEST_F(ExpressionTest, EvaluationFailuresPassAndInternalErrorsAreReported)
{
    // 1e12 is far above the largest int32, 2147483647, so rounding it has no valid result.
    SmartPtr<Expression> tooBig =
        DoubleType::instance()->findMember("round_int32")->createAccess(new DoubleLiteral(1e12));
    EXPECT_THROW(context->evaluate(tooBig.get()), ExpressionEvaluationException);
    // The term claims the type int32 but yields a StringLiteral object. The mismatch surfaces on
    // evaluation, not when the access is created.
    SmartPtr<Expression> notANumber = Int32Type::instance()->findMember("string")->createAccess(
        new ConstantTerm(new StringLiteral("x"), Int32Type::instance()));
    EXPECT_THROW(context->evaluate(notANumber.get()), ExpressionEvaluationException);

    SmartPtr<Expression> broken(new ConstantTerm(nullptr, Int32Type::instance()));
    // The message of the inner exception is carried into the report.
    EXPECT_EQ(test::illegalState([&] { context->evaluate(broken.get()); }), "Illegal state: no value here");
    test::AssertionsOff quiet;
    // With assertions off the same evaluation runs on to its answer, which is null.
    EXPECT_FALSE(context->evaluate(broken.get()));
}

TEST_F(ExpressionTest, BuiltinAccessesNeedNoSemanticCheck)
{
    SmartPtr<Expression> access = Int32Type::instance()->findMember("string")->createAccess(
        new ConstantTerm(new base::core::Int32(1), Int32Type::instance()));
    // Only needed to make the call; the builtin access ignores its context.
    SmartPtr<SemanticContext> semantic(new SemanticContext(model.module->nodeClass.get()));
    EXPECT_EQ(test::illegalState([&] { access->checkSemantics(semantic.get()); }),
              "Illegal state: This path has already been checked or does not need to be checked");
    test::AssertionsOff quiet;
    EXPECT_FALSE(access->checkSemantics(semantic.get()));
}

TEST_F(ExpressionTest, VariablesAreFoundByName)
{
    EXPECT_EQ(context->findVariable("limit"), nullptr);
    EXPECT_EQ(context->getSemanticContext()->findDeclaration("limit"), nullptr);
    // One call fills both places: the value is then found in the evaluation context and the type
    // in the semantic context.
    context->declareVariable("limit", Int32Type::instance(), new base::core::Int32(9));
    ASSERT_NE(context->findVariable("limit"), nullptr);
    EXPECT_EQ(context->findVariable("limit")->getValue()->toString().toUtf8(), "9");
    EXPECT_EQ(context->getSemanticContext()->findDeclaration("limit")->getType(), Int32Type::instance());
    EXPECT_EQ(context->getSemanticContext()->getModel(), model.model.get());
    EXPECT_EQ(context->getObject(), object.get());
}

TEST_F(ExpressionTest, InvariantsAreEvaluatedAfterThePropertyChecks)
{
    // The expression is made by a function, so each case builds its own when its turn comes.
    struct Case
    {
        const char* name;
        std::function<SmartPtr<Expression>()> expression;
        const char* outcome;
    } cases[] = {
        {"holds",
         [] {
             return base::core::makeCounted<ConstantTerm>(base::core::BoolObject::trueObject().get(),
                                                          BoolType::instance());
         },
         "holds"},
        {"fails",
         [] {
             return base::core::makeCounted<ConstantTerm>(base::core::BoolObject::falseObject().get(),
                                                          BoolType::instance());
         },
         "failed"},
        {"evaluation fails",
         [] {
             // Evaluation itself throws here, as 1e12 is out of the int32 range.
             return DoubleType::instance()->findMember("round_int32")->createAccess(new DoubleLiteral(1e12));
         },
         "not evaluated"},
        {"no bool", [] { return SmartPtr<Expression>(new Int32Literal(1)); }, "not evaluated"},
        {"no expression", [] { return SmartPtr<Expression>(); }, "not evaluated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Adding an invariant changes the node class, so a new model per case keeps earlier
        // invariants out of later cases.
        test::TestModel fresh;
        SmartPtr<test::Node> node = fresh.newNode();
        SmartPtr<Expression> expression = c.expression();
        SmartPtr<ClassInvariant> invariant(new ClassInvariant(expression.get()));
        fresh.module->nodeClass->addInvariant(invariant.get());
        // Stays unchanged when checkInvariants returns without throwing.
        std::string outcome = "holds";
        try {
            node->checkInvariants();
        } catch (const InvariantCouldNotBeEvaluatedException& failure) {
            outcome = "not evaluated";
            // Expected to be null in all three cases that end here, even the one whose evaluation
            // throws.
            EXPECT_EQ(failure.getEvaluationFailure(), nullptr);
            EXPECT_EQ(failure.getInvariant(), invariant.get());
        } catch (const InvariantFailedException& failure) {
            outcome = "failed";
            EXPECT_EQ(failure.getMessage().toUtf8(), "Invariant failed");
            EXPECT_EQ(failure.getObject(), node.get());
        }
        EXPECT_EQ(outcome, c.outcome);
        // The yes-or-no query does not tell a false invariant from one that could not be
        // evaluated: both give false.
        EXPECT_EQ(node->invariantsHold(), outcome == "holds");
    }
}

} // namespace
} // namespace olvest::core
