/*
 * Translates between drop-effect flags and small integer action codes: one function proposes a
 * code from modifier keys, the other two convert codes to effects and back.
 */
#include "native/desktop-windowing/DragActions.h"

namespace windowing {

int proposedDropCode(bool control, bool shift, int allowedEffects) noexcept
{
    int proposal = control ? (allowedEffects & effectCopy)
                   : shift ? (allowedEffects & effectMove)
                           : effectNone;
    // Also reached when the requested effect isn't allowed: control on a move-only source yields
    // 3. Link is never proposed, so a link-only source gives 0.
    if (proposal == effectNone)
        proposal = (allowedEffects & effectMove)   ? effectMove
                   : (allowedEffects & effectCopy) ? effectCopy
                                                   : effectNone;
    return proposal == effectCopy ? 2 : proposal == effectMove ? 3 : 0;
}

int effectOfAnswer(int answer) noexcept
{
    switch (answer) {
    // Answer 1 doesn't round-trip: it becomes a move, which codeOfEffect reports as 3.
    case 1:
    case 3:
        return effectMove;
    case 2:
        return effectCopy;
    case 4:
        return effectLink;
    default:
        return effectNone;
    }
}

int codeOfEffect(int effect) noexcept
{
    switch (effect) {
    case effectNone:
        return 0;
    case effectCopy:
        return 2;
    case effectMove:
        return 3;
    case effectLink:
        return 4;
    // Combined flags, such as copy with move, land here.
    default:
        return 1;
    }
}

} // namespace windowing
