#pragma once

// The drop actions exchanged with the application: the code it is told (0 none, 1 another
// effect, 2 copy, 3 move, 4 link), the code it answers with, and the effects as bits (copy 1,
// move 2, link 4). Plain code.
namespace windowing {

inline constexpr int effectNone = 0;
inline constexpr int effectCopy = 1;
inline constexpr int effectMove = 2;
inline constexpr int effectLink = 4;

// The proposal for the key state and the effects the source allows: Control asks for copy, else
// Shift for move; when the source does not allow what the keys ask for (or no key asks), move
// where allowed, else copy, else none. As a code: copy 2, move 3, none 0.
int proposedDropCode(bool control, bool shift, int allowedEffects) noexcept;

// The application's answer as an effect: 1 and 3 move, 2 copy, 4 link, anything else none.
int effectOfAnswer(int answer) noexcept;

// The outcome of a drag as a code: none 0, copy 2, move 3, link 4, any other effect 1.
int codeOfEffect(int effect) noexcept;

} // namespace windowing
