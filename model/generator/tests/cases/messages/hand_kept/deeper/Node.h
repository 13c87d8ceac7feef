#pragma once
struct PosterNode
{
    static constexpr int levelMessage = 12;
    int level = 12; // a member's default value: no copy
};
