#pragma once
struct KnobNode
{
    static constexpr int valueMessage = 2;   // refused: the table's
    static constexpr int movedAction = 1;    // refused: the table's
    static constexpr int touchedAction = 14; // another number: typed by hand, refused too
    enum Action { moved = 1, touched = 14 }; // moved refused
};
