#pragma once
struct PosterNode
{
    static constexpr int loudPosterOnMessage = 5;
    static constexpr int levelMessage = 12;
    int level = 12; // a member's default value: no copy
    enum Kind : int {
        off = 0,
        level = 12, // a kind, not a message: no copy
    };
    enum NodeMessage : int {
        on = 0x40000064,
    };
};
