#include "native/canvas-bridge/SubpixelText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace canvas {

namespace {

constexpr double intMin = std::numeric_limits<int>::min();
constexpr double intMax = std::numeric_limits<int>::max();

bool fitsInt(double value)
{
    return value >= intMin && value <= intMax; // false for NaN
}

// Truncation toward zero, held inside int's range (NaN gives 0).
int truncated(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, intMin, intMax));
}

// value·scale truncated toward zero and clamped into [0, top].
int scaledComponent(double value, double scale, int top)
{
    const double scaled = value * scale;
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
    static Scratch instance;
    if (!instance.surface)
        instance.surface = cairo_image_surface_create(CAIRO_FORMAT_A8, scratchWidth, scratchHeight);
    if (!instance.context)
        instance.context = cairo_create(instance.surface);
    return instance;
}

} // namespace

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
    const double widthPixels = std::ceil(right) + 1;
    const double heightPixels = std::ceil(metrics.ascent + metrics.descent);
    const auto origin = scratchOrigin(x, y, scaleFactor, metrics.ascent);
    const double areaWidth = widthPixels * s;
    const double areaHeight = heightPixels * s;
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
    cairo_save(cr);
    cairo_scale(cr, 3 * s, s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_scaled_font(cr, font);
    cairo_rectangle(cr, 0, 0, std::ceil(3 * right) + 9 + 3 / s, hPix);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 2 / s, metrics.ascent);
    cairo_show_text(cr, utf8);
    cairo_restore(cr);

    blendSubpixelText(context, area.surface, origin->first, origin->second, wPix * scaleFactor,
                      hPix * scaleFactor, scaleFactor, colour);
}

void blendSubpixelText(cairo_t* context, cairo_surface_t* scratch, int ox, int oy, int width, int height,
                       int scaleFactor, TextColour colour)
{
    cairo_surface_t* target = cairo_get_target(context);
    cairo_surface_flush(target);
    double clipX1, clipY1, clipX2, clipY2;
    cairo_clip_extents(context, &clipX1, &clipY1, &clipX2, &clipY2);
    const std::int64_t cx1 = truncated(clipX1), cy1 = truncated(clipY1);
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
        static constexpr int wideTaps[5] = {32, 76, 100, 76, 32};
        static constexpr int narrowTaps[5] = {32, 56, 80, 56, 32};
        const int* taps = scaleFactor == 1 ? wideTaps : narrowTaps;
        int t[5];
        for (int i = 0; i < 5; ++i)
            t[i] = taps[i] * alpha;

        for (std::int64_t y = ys; y < ye; ++y) {
            const double rowAt = static_cast<double>(y) + matrix.y0;
            if (!(rowAt > -1 && rowAt < targetHeight))
                continue;
            const int ty = static_cast<int>(rowAt);
            const unsigned char* row = coverage + (y - oy) * coverageStride;
            unsigned char* targetRow = pixels + static_cast<std::ptrdiff_t>(ty) * targetStride;
            for (std::int64_t x = xs; x < xe; ++x) {
                const unsigned char* s = row + 3 * (x - ox) + 3;
                // Most of a line's pixels lie between glyphs: no coverage under any tap.
                if ((s[-2] | s[-1] | s[0] | s[1] | s[2] | s[3] | s[4]) == 0)
                    continue;
                const double columnAt = static_cast<double>(x) + matrix.x0;
                if (!(columnAt > -1 && columnAt < targetWidth))
                    continue;
                const int tx = static_cast<int>(columnAt);
                int cov[3];
                for (int j = 0; j < 3; ++j) {
                    const int sum =
                        t[0] * s[j - 2] + t[1] * s[j - 1] + t[2] * s[j] + t[3] * s[j + 1] + t[4] * s[j + 2];
                    cov[j] = std::min(sum >> 16, 256);
                }
                if (cov[0] == 0 && cov[1] == 0 && cov[2] == 0)
                    continue;
                unsigned char* pixel = targetRow + 4 * tx;
                // Byte 2 is red, 1 green, 0 blue; byte 3 (alpha) stays.
                for (int j = 0; j < 3; ++j) {
                    unsigned char& byte = pixel[2 - j];
                    byte = static_cast<unsigned char>((cov[j] * channel[j] + (256 - cov[j]) * byte) >> 8);
                }
            }
        }
    }
    cairo_surface_mark_dirty(target);
}

} // namespace canvas
