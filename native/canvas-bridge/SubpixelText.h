#pragma once

// Sub-pixel (LCD) text: the text's coverage is rendered into a private A8 scratch at three times the
// horizontal resolution, filtered with five taps per colour channel and blended into the red, green
// and blue bytes of the context's 32-bit target image, red being the leftmost sub-pixel.
// The scratch is shared by the whole process: one thread at a time draws text.
#include <cairo.h>

#include <optional>
#include <utility>

namespace canvas {

struct TextColour
{
    double red;
    double green;
    double blue;
    double alpha;
};

// The scratch's size in pixels, and the largest area a blend reads from it: 3·W + 5 columns and H
// rows, so W up to 1363 target pixels and H up to 128.
inline constexpr int scratchWidth = 4096;
inline constexpr int scratchHeight = 128;

// The scratch's origin (ox, oy) in user space for text at (x, y): x − 1 and y − s·ascent, each
// truncated toward zero; nothing when either lies beyond int.
std::optional<std::pair<int, int>> scratchOrigin(double x, double y, int scaleFactor, double ascent);

// Draws text with its baseline origin at (x, y) in the context's user space, enlarged by the scale
// factor s. cairo's own text drawing in the colour stands in where the blend cannot serve: no
// usable scaled font, a target that is not a 32-bit image, an area beyond the scratch, an origin
// or area beyond int, or a scale factor below 1. The caller checks the context's status.
void drawSubpixelText(cairo_t* context, const char* utf8, double x, double y, TextColour colour,
                      int scaleFactor);

// Blends the scratch's coverage into the context's target: the area of width × height target pixels
// from (ox, oy) in user space, clamped to the clip; only the matrix's translation is applied. Flushes
// the target before and marks it dirty after, also when nothing is blended. Reads nothing outside
// the scratch and writes nothing into a target that is not an ARGB32 or RGB24 image: such calls
// blend nothing.
void blendSubpixelText(cairo_t* context, cairo_surface_t* scratch, int ox, int oy, int width, int height,
                       int scaleFactor, TextColour colour);

} // namespace canvas
