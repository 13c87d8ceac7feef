#pragma once
struct PosterNode
{
    static constexpr int levelMessage = 12;
};
