/*
 * Draws text with separate coverage for red, green and blue. drawSubpixelText renders the string
 * as white coverage, three times as wide, into a shared A8 scratch surface; blendSubpixelText then
 * filters each scratch row and mixes the colour into the target's bytes, three filtered columns
 * per pixel. Text that cannot go this way, because of its font, target, scale or size, is shown by
 * cairo directly. The scratch is reused, so one text must be blended before the next is rendered.
 */
#include "native/canvas-bridge/SubpixelText.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace canvas {

namespace {

// Every int has an exact double, so a value that passes these limits can be cast to int without
// overflow.
constexpr double intMin = std::numeric_limits<int>::min();
constexpr double intMax = std::numeric_limits<int>::max();

bool fitsInt(double value)
{
    return value >= intMin && value <= intMax; // false for NaN
}

// Truncation toward zero, held inside int's range (NaN gives 0).
int truncated(double value)
{
    // NaN must leave here, because clamp would hand it back unchanged and casting it to int is
    // undefined.
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, intMin, intMax));
}

// value·scale truncated toward zero and clamped into [0, top].
int scaledComponent(double value, double scale, int top)
{
    const double scaled = value * scale;
    // Written so that NaN fails the comparison and gives 0. A component of 0.5 with scale 255
    // gives 127.
    if (!(scaled > 0))
        return 0;
    return scaled >= top ? top : static_cast<int>(scaled);
}

bool is32BitImage(cairo_surface_t* surface)
{
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    return format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24;
}

// Sets the source and the current point on the caller's context and leaves them changed; the
// subpixel route touches neither.
void showTextInColour(cairo_t* context, const char* utf8, double x, double y, TextColour colour)
{
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, colour.alpha);
    cairo_move_to(context, x, y);
    cairo_show_text(context, utf8);
}

struct Scratch
{
    cairo_surface_t* surface = nullptr;
    cairo_t* context = nullptr;
};

// Made at first use and kept until the process ends.
Scratch& scratch()
{
    // One surface and one context serve all calls, so anything set on the context must be undone
    // by its user.
    static Scratch instance;
    if (!instance.surface)
        instance.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, scratchWidth, scratchHeight);
    if (!instance.context)
        instance.context = cairo_create(instance.surface);
    return instance;
}

// out[k] = Σ taps[i] · row[k + i − 2] for k in [0, count): the five-tap filter over a scratch
// row, eight columns a step. Reads row[−2] to row[count + 1], as the filter of the last column does.
void filterRow(const unsigned char* row, std::int64_t count, const std::uint16_t taps[5], std::uint16_t* out)
{
    std::int64_t k = 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i t0 = _mm_set1_epi16(static_cast<short>(taps[0])),
                  t1 = _mm_set1_epi16(static_cast<short>(taps[1])),
                  t2 = _mm_set1_epi16(static_cast<short>(taps[2])),
                  t3 = _mm_set1_epi16(static_cast<short>(taps[3])),
                  t4 = _mm_set1_epi16(static_cast<short>(taps[4]));
    auto load = [&](std::int64_t at) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at)), zero);
    };
    // Each step reads eight bytes at five offsets and widens them to 16 bits. The products keep
    // their low 16 bits only, which is enough because a full sum is at most 79 · 255 = 20145.
    for (; k + 8 <= count; k += 8) {
        __m128i sum = _mm_mullo_epi16(load(k - 2), t0);
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(k - 1), t1));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(k), t2));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(k + 1), t3));
        sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(k + 2), t4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), sum);
    }
    // Takes the columns left over: a count of 30 makes three steps of eight and six single
    // columns.
    for (; k < count; ++k)
        out[k] = static_cast<std::uint16_t>(taps[0] * row[k - 2] + taps[1] * row[k - 1] + taps[2] * row[k] +
                                            taps[3] * row[k + 1] + taps[4] * row[k + 2]);
}

} // namespace

// Top left target pixel of the text area, one pixel left of the text to leave room for the
// filter's spread. With x = 10.7, y = 20, scale 1 and ascent 12.3 it is (9, 7). The range is
// checked before the casts, and NaN gives no origin.
std::optional<std::pair<int, int>> scratchOrigin(double x, double y, int scaleFactor, double ascent)
{
    const double originX = x - 1;
    const double originY = y - scaleFactor * ascent;
    if (!fitsInt(originX) || !fitsInt(originY))
        return std::nullopt;
    return std::pair{static_cast<int>(originX), static_cast<int>(originY)};
}

void drawSubpixelText(cairo_t* context, const char* utf8, double x, double y, TextColour colour,
                      int scaleFactor)
{
    cairo_scaled_font_t* font = cairo_get_scaled_font(context);
    // A scale below 1 must not pass, since the scratch transform multiplies by it and the offsets
    // divide by it.
    if (!font || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS || scaleFactor < 1 ||
        !is32BitImage(cairo_get_target(context))) {
        showTextInColour(context, utf8, x, y, colour);
        return;
    }
    cairo_text_extents_t text;
    cairo_font_extents_t metrics;
    cairo_scaled_font_text_extents(font, utf8, &text);
    cairo_scaled_font_extents(font, &metrics);
    const double s = scaleFactor;
    const double right = text.x_bearing + text.width;
    // The added pixel pays for the area starting one pixel left of x: ink ending at 20.3 needs 21
    // + 1 = 22.
    const double widthPixels = std::ceil(right) + 1;
    const double heightPixels = std::ceil(metrics.ascent + metrics.descent);
    const auto origin = scratchOrigin(x, y, scaleFactor, metrics.ascent);
    const double areaWidth = widthPixels * s;
    const double areaHeight = heightPixels * s;
    // The negated comparisons send NaN to the plain route as well. Five scratch columns are held
    // back for the filter's margins, and the int checks cover the casts and sums that follow.
    if (!origin || !(areaWidth <= (scratchWidth - 5) / 3) || !(areaHeight <= scratchHeight) ||
        !fitsInt(origin->first + areaWidth) || !fitsInt(origin->second + areaHeight) ||
        !fitsInt(widthPixels) || !fitsInt(heightPixels)) {
        showTextInColour(context, utf8, x, y, colour);
        return;
    }
    const int wPix = static_cast<int>(widthPixels);
    const int hPix = static_cast<int>(heightPixels);

    Scratch& area = scratch();
    cairo_t* cr = area.context;
    // Without save and restore the scale would multiply up from one text to the next on the shared
    // context.
    cairo_save(cr);
    cairo_scale(cr, 3 * s, s);
    // SOURCE lets the transparent fill erase earlier text; the default operator would leave it in
    // place. The cleared rectangle is wider than the part read: with right = 10 and scale 1 it
    // spans 126 columns, and the filter reads no further than 38.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(cr, font);
    cairo_rectangle(cr, 0, 0, std::ceil(3 * right) + 9 + 3 / s, hPix);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // The offset 2 / s becomes six scratch columns, or two pixels. Blending starts at column 3, so
    // the text origin falls on the area's second pixel, which makes up for the origin at x − 1.
    cairo_move_to(cr, 2 / s, metrics.ascent);
    cairo_show_text(cr, utf8);
    cairo_restore(cr);

    blendSubpixelText(context, area.surface, origin->first, origin->second, wPix * scaleFactor,
                      hPix * scaleFactor, scaleFactor, colour);
}

// The area is cut to the bounding box of the clip and to the target. Of the context's matrix only
// the translation is applied, so ox and oy are pixel positions before that shift.
void blendSubpixelText(cairo_t* context, cairo_surface_t* scratch, int ox, int oy, int width, int height,
                       int scaleFactor, TextColour colour)
{
    cairo_surface_t* target = cairo_get_target(context);
    cairo_surface_flush(target);
    double clipX1, clipY1, clipX2, clipY2;
    cairo_clip_extents(context, &clipX1, &clipY1, &clipX2, &clipY2);
    const std::int64_t cx1 = truncated(clipX1), cy1 = truncated(clipY1);
    // The upper bound is kept at or above the lower one, as clamp requires. The sums are made in
    // 64 bits so that ox + width cannot overflow. An area wholly outside the clip collapses to an
    // empty range.
    const std::int64_t cx2 = std::max(cx1, std::int64_t{truncated(clipX2)});
    const std::int64_t cy2 = std::max(cy1, std::int64_t{truncated(clipY2)});
    const std::int64_t xs = std::clamp<std::int64_t>(ox, cx1, cx2);
    const std::int64_t xe = std::clamp<std::int64_t>(std::int64_t{ox} + width, cx1, cx2);
    const std::int64_t ys = std::clamp<std::int64_t>(oy, cy1, cy2);
    const std::int64_t ye = std::clamp<std::int64_t>(std::int64_t{oy} + height, cy1, cy2);

    const bool scratchHoldsArea = cairo_surface_get_type(scratch) == CAIRO_SURFACE_TYPE_IMAGE &&
                                  cairo_image_surface_get_format(scratch) == CAIRO_FORMAT_A8 &&
                                  std::int64_t{3} * width + 5 <= cairo_image_surface_get_width(scratch) &&
                                  height <= cairo_image_surface_get_height(scratch);
    // The last column read is 3 · width + 4, hence the demand for 3 · width + 5 columns: a width
    // of 10 reads up to column 34.
    if (scratchHoldsArea && is32BitImage(target) && xs < xe && ys < ye) {
        cairo_surface_flush(scratch);
        const unsigned char* coverage = cairo_image_surface_get_data(scratch);
        const int coverageStride = cairo_image_surface_get_stride(scratch);
        unsigned char* pixels = cairo_image_surface_get_data(target);
        const int targetWidth = cairo_image_surface_get_width(target);
        const int targetHeight = cairo_image_surface_get_height(target);
        const int targetStride = cairo_image_surface_get_stride(target);
        cairo_matrix_t matrix;
        cairo_get_matrix(context, &matrix);

        const int channel[3] = {scaledComponent(colour.red, 255, 255),
                                scaledComponent(colour.green, 255, 255),
                                scaledComponent(colour.blue, 255, 255)};
        const int alpha = scaledComponent(colour.alpha, 256, 256);
        // The taps divided by their common factor, so that a whole filtered column fits 16 bits
        // (79 · 255 and 32 · 255); the factor goes back in with the alpha: each coverage is
        // (alpha · factor · filtered) >> 16, the same integer as the taps times alpha would give.
        const bool wide = scaleFactor == 1;
        const std::uint16_t taps[5] = {
            static_cast<std::uint16_t>(wide ? 8 : 4), static_cast<std::uint16_t>(wide ? 19 : 7),
            static_cast<std::uint16_t>(wide ? 25 : 10), static_cast<std::uint16_t>(wide ? 19 : 7),
            static_cast<std::uint16_t>(wide ? 8 : 4)};
        const int weight = alpha * (wide ? 4 : 8);

        // The target columns of the area lie in one run: x + x0 within (−1, target width).
        std::int64_t xa = xs, xb = xe;
        // The cast below truncates toward zero, so a position of −0.5 still lands in column 0,
        // while −1 is outside.
        auto columnInside = [&](std::int64_t x) {
            const double at = static_cast<double>(x) + matrix.x0;
            return at > -1 && at < targetWidth;
        };
        while (xa < xb && !columnInside(xa))
            ++xa;
        while (xb > xa && !columnInside(xb - 1))
            --xb;

        // The filtered scratch columns of one row, from the first one the run reads.
        std::uint16_t filtered[scratchWidth + 8];
        // Pixel ox starts at column 3, so the filter's reach of two columns to the left stays
        // inside the row.
        const std::int64_t firstColumn = 3 * (xa - ox) + 3;
        const std::int64_t columns = 3 * (xb - xa);
        for (std::int64_t y = ys; y < ye && xa < xb; ++y) {
            const double rowAt = static_cast<double>(y) + matrix.y0;
            if (!(rowAt > -1 && rowAt < targetHeight))
                continue;
            const int ty = static_cast<int>(rowAt);
            filterRow(coverage + (y - oy) * coverageStride + firstColumn, columns, taps, filtered);
            unsigned char* targetRow = pixels + static_cast<std::ptrdiff_t>(ty) * targetStride;
            for (std::int64_t x = xa; x < xb; ++x) {
                const std::uint16_t* f = filtered + 3 * (x - xa);
                // Most of a line's pixels lie between glyphs: no coverage under any tap.
                if ((f[0] | f[1] | f[2]) == 0)
                    continue;
                // With scale 1, full coverage and alpha 1 the product is 1024 · 20145, which
                // shifts to 314 and is held at 256. At larger scales 2048 · 8160 gives 255.
                int cov[3];
                for (int j = 0; j < 3; ++j)
                    cov[j] = std::min((weight * f[j]) >> 16, 256);
                // Faint coverage can shift down to zero; blending it would only write the old
                // bytes back.
                if (cov[0] == 0 && cov[1] == 0 && cov[2] == 0)
                    continue;
                const int tx = static_cast<int>(static_cast<double>(x) + matrix.x0);
                unsigned char* pixel = targetRow + 4 * tx;
                // Byte 2 is red, 1 green, 0 blue; byte 3 (alpha) stays.
                for (int j = 0; j < 3; ++j) {
                    unsigned char& byte = pixel[2 - j];
                    // The two weights add up to 256, so the result stays within a byte: coverage
                    // 128 of 255 over 0 gives 32640 >> 8 = 127.
                    byte = static_cast<unsigned char>((cov[j] * channel[j] + (256 - cov[j]) * byte) >> 8);
                }
            }
        }
    }
    // Cairo must be told that the pixels changed behind its back, just as the flush at the start
    // let it finish its own drawing first.
    cairo_surface_mark_dirty(target);
}

} // namespace canvas
