#include "olvest/core/objects/TypeCast.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace olvest::core {
namespace {

struct Object
{
    virtual ~Object() = default;
    std::int64_t id = 0;
};
struct Engine
{
    virtual ~Engine() = default;
    std::int64_t node = 0;
};
// The Engine part lies at a different offset in each class; Plain has none.
struct Note : Object, Engine
{
};
struct Padded
{
    virtual ~Padded() = default;
    char padding[40] = {};
};
struct Expression : Object, Padded, Engine
{
};
struct Shared : virtual Object, virtual Engine
{
};
struct Plain : Object
{
};

TEST(TypeCast, AnswersAsTheSearchOfTheHierarchyDoesForEveryTypeAgainAndAgain)
{
    Note note;
    Expression expression;
    Shared shared;
    Plain plain;
    Object* const objects[] = {&note, &expression, &shared, &plain};
    // Alternating types, each met many times: the remembered answers must stay the searched ones.
    for (int round = 0; round < 3; ++round) {
        for (Object* object : objects) {
            SCOPED_TRACE(round);
            EXPECT_EQ(castByType<Engine>(object), dynamic_cast<Engine*>(object));
        }
    }
    EXPECT_EQ(castByType<Engine>(static_cast<Object*>(&plain)), nullptr);
    EXPECT_EQ(castByType<Engine>(static_cast<Object*>(&expression)), static_cast<Engine*>(&expression));
}

} // namespace
} // namespace olvest::core
