/*
 * Tests how an operation definition describes its parameters and how an invocation checks, unboxes
 * and applies its arguments. The fixture supplies a studio, a track and the set_volume definition.
 * Calls go in by two routes: through the Operation handle that the track hands out, and directly
 * through the definition with the target object as first argument. Both are judged by the volume
 * and volumeRamp the track holds afterwards, or by the exception text. A last test uses a separate
 * test model whose ping operation has no implementation to run.
 */
#include "olvest/core/operations/OperationDefinition.h"

#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/objects/ModelPath.h"
#include "olvest/core/operations/Operation.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/Float.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

using test::text;

// Boxes made with new, counted by the argument list.
OperationArguments counted(std::initializer_list<base::core::Object*> boxes)
{
    // Each raw box is handed to an owning element of the list, so a box must be listed once only.
    // A nullptr entry becomes a null argument, which the refusal cases rely on.
    OperationArguments arguments;
    for (base::core::Object* box : boxes)
        arguments.emplace_back(box);
    return arguments;
}

class OperationTest : public ::testing::Test
{
protected:
    // Members initialize in declaration order: studio has to come first, because the next two
    // initializers read it.
    studio::Studio studio;
    SmartPtr<studio::Track> track = studio.track("t");
    OperationDefinition* setVolume =
        static_cast<OperationDefinition*>(studio.module->track->findMemberByName("set_volume"));
};

TEST_F(OperationTest, DefinitionsDescribeTheirParametersInOrder)
{
    // An assertion rather than an expectation: the lines below dereference the pointer, so the
    // test must stop here if the lookup found nothing.
    ASSERT_NE(setVolume, nullptr);
    EXPECT_EQ(studio.module->track->getOperations().size(), 1u);
    EXPECT_EQ(setVolume->getParameterCount(), 2u);
    EXPECT_EQ(text(setVolume->getParameter(1)->getName()), "ramp");
    EXPECT_EQ(setVolume->getParameter(1)->getOperation(), setVolume);
    EXPECT_EQ(setVolume->getParameter(0)->getModule(), studio.module.get());
    // Index 2 is one past the last of the two parameters; the answer is null, not an exception.
    EXPECT_EQ(setVolume->getParameter(2), nullptr);
    EXPECT_EQ(setVolume->getReturnType().get(), VoidType::instance());
    EXPECT_FALSE(setVolume->isReducible(track.get(), {}));
    EXPECT_EQ(setVolume->getOperationToSendFirst(), nullptr);
}

TEST_F(OperationTest, InvokeUnboxesTheArgumentsByPosition)
{
    // This reference keeps the handle alive while the raw operation pointer below is in use.
    SmartPtr<Member> member = track->getMemberById(66);
    auto* operation = dynamic_cast<Operation*>(member.get());
    ASSERT_NE(operation, nullptr);
    SmartPtr<base::core::Object> result =
        operation->invoke(counted({new base::core::Double(0.5), new base::core::Int32(64)}));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(track->volume, 0.5);
    EXPECT_EQ(track->volumeRamp, 64);
    // A real parameter takes any number; an integer one takes integers that fit.
    operation->invoke(counted({new base::core::Float(0.25f), new base::core::Int64(7)}));
    // Exact comparison works because 0.25 is a power of two, so it widens from float to double
    // without rounding.
    EXPECT_EQ(track->volume, 0.25);
    EXPECT_EQ(track->volumeRamp, 7);
    EXPECT_EQ(text(operation->getPath()->toText(false)), "set_volume");
}

TEST_F(OperationTest, ArgumentListsThatDoNotFitAreRefused)
{
    using Arguments = OperationArguments;
    struct Case
    {
        const char* name;
        Arguments arguments;
        const char* message;
    };
    // The messages number arguments from zero, so ramp is argument 1. In the too wide case 1 << 40
    // is 1099511627776, above the int32 maximum of 2147483647, whereas the Int64 holding 7 in the
    // test above fits and is accepted.
    const Case cases[] = {
        {"too few", counted({new base::core::Double(1.0)}),
         "Wrong number of arguments for operation set_volume in class studio.track: expected 2, got 1"},
        {"too many",
         counted({new base::core::Double(1.0), new base::core::Int32(1), new base::core::Int32(1)}),
         "Wrong number of arguments for operation set_volume in class studio.track: expected 2, got 3"},
        {"none",
         {},
         "Wrong number of arguments for operation set_volume in class studio.track: expected 2, got 0"},
        {"real for an integer", counted({new base::core::Double(1.0), new base::core::Double(2.0)}),
         "Wrong argument 1 (ramp) for operation set_volume in class studio.track: expected int32, got "
         "class base::core::Double"},
        {"integer too wide", counted({new base::core::Double(1.0), new base::core::Int64(1ll << 40)}),
         "Wrong argument 1 (ramp) for operation set_volume in class studio.track: expected int32, got "
         "class base::core::Int64"},
        {"null", counted({new base::core::Double(1.0), nullptr}),
         "Wrong argument 1 (ramp) for operation set_volume in class studio.track: expected int32, got null"},
        {"string for a number",
         counted({new base::core::Value<base::core::String>("x"), new base::core::Int32(1)}),
         "Wrong argument 0 (value) for operation set_volume in class studio.track: expected double, got "
         "class base::core::Value<class base::core::String>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            setVolume->invoke(track.get(), c.arguments);
            // Reached only when invoke returns without throwing. The failure is recorded without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE();
        } catch (const IllegalArgumentException& failure) {
            EXPECT_EQ(text(failure.getMessage()), c.message);
        }
    }
    // Several cases carry a valid 1.0 for the volume and fail on the ramp. A volume still at 0.0
    // shows that the arguments are checked before the method runs, not while it is being applied.
    EXPECT_EQ(track->volume, 0.0);

    // An object of another class.
    SmartPtr<studio::Clip> clip = studio.clip("c");
    // Count and types are right here, which leaves the clip as the only reason to refuse.
    EXPECT_THROW(
        setVolume->invoke(clip.get(), counted({new base::core::Double(1.0), new base::core::Int32(1)})),
        IllegalArgumentException);
}

TEST_F(OperationTest, TheFrameworkDefinitionRunsNothing)
{
    test::TestModel model;
    SmartPtr<test::Node> node = model.newNode();
    SmartPtr<Member> ping = node->getMemberByName("ping");
    EXPECT_EQ(test::illegalState([&] { static_cast<Operation*>(ping.get())->invoke({}); }),
              "Not implemented");
}

} // namespace
} // namespace olvest::core
