#pragma once
namespace test::messages {
constexpr int on = 0x40000064;
constexpr int posterLevel = 12;
constexpr int levelMessage = 13; // another number: no copy
constexpr int quiet = 102;       // no member of the schema
enum Message {
    posterOn = generated(100),
};
} // namespace test::messages
