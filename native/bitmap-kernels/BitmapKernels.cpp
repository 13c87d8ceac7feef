#include "native/bitmap-kernels/BitmapKernels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace native::bitmap {
namespace {

// The bytes an image of this geometry spans: every row but the last needs its whole stride.
std::int64_t spanOf(std::int64_t width, std::int64_t height, std::int64_t stride)
{
    return (height - 1) * stride + width;
}

bool overlaps(const std::uint8_t* a, const std::uint8_t* b, std::int64_t span)
{
    const auto first = reinterpret_cast<std::uintptr_t>(a);
    const auto second = reinterpret_cast<std::uintptr_t>(b);
    return first < second + static_cast<std::uintptr_t>(span) &&
           second < first + static_cast<std::uintptr_t>(span);
}

std::uint8_t normalised(float sum, float scale, float gamma)
{
    float v = std::clamp(sum * scale, 0.0f, 1.0f);
    if (gamma != 1.0f)
        v = std::pow(v, gamma);
    const float byte = std::trunc(v * 255.0f);
    if (!(byte > 0.0f)) // NaN from a NaN gamma gives 0 too
        return 0;
    return byte >= 255.0f ? 255 : static_cast<std::uint8_t>(byte);
}

std::uint8_t magnitude(std::int64_t sum, std::int32_t shift)
{
    std::int64_t m = sum >> shift;
    if (m < 0)
        m = -m;
    return static_cast<std::uint8_t>(std::min<std::int64_t>(m, 255));
}

// Sum is int32_t where no sum of the kernel's taps can leave it, else int64_t. Each output row is
// summed tap by tap across the whole row, so that the inner loop runs over contiguous pixels.
template <typename Sum>
void filter(std::uint8_t* destination, const std::uint8_t* source, std::int64_t width, std::int64_t height,
            std::int64_t stride, const Kernel& kernel, std::int32_t shift, std::int32_t mode, float gamma)
{
    const float scale = 1.0f / (static_cast<float>(1u << (shift & 31)) * 255.0f);
    // A shift beyond the width of the sum leaves only its sign.
    const std::int32_t rightShift = std::clamp(shift, 0, 63);
    const std::int64_t kernelWidth = kernel.width;
    const std::int64_t kernelHeight = kernel.height;
    std::vector<Sum> sums(static_cast<std::size_t>(width));
    for (std::int64_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), Sum{0});
        // The kernel rows whose source rows lie inside the image.
        const std::int64_t top = y - kernel.originY;
        const std::int64_t firstRow = std::max<std::int64_t>(0, -top);
        const std::int64_t endRow = std::min(kernelHeight, height - top);
        for (std::int64_t ky = firstRow; ky < endRow; ++ky) {
            const std::uint8_t* row = source + (top + ky) * stride;
            for (std::int64_t kx = 0; kx < kernelWidth; ++kx) {
                const Sum tap = kernel.taps[ky * kernelWidth + kx];
                // Output column x reads source column x + offset; only those inside the image add.
                const std::int64_t offset = kx - kernel.originX;
                const std::int64_t first = std::max<std::int64_t>(0, -offset);
                const std::int64_t end = std::min(width, width - offset);
                if (tap == 0 || first >= end)
                    continue;
                Sum* out = sums.data();
                for (std::int64_t x = first; x < end; ++x)
                    out[x] += tap * static_cast<Sum>(row[x + offset]);
            }
        }
        std::uint8_t* target = destination + y * stride;
        if (mode == 0)
            for (std::int64_t x = 0; x < width; ++x)
                target[x] = normalised(static_cast<float>(sums[x]), scale, gamma);
        else
            for (std::int64_t x = 0; x < width; ++x)
                target[x] = magnitude(sums[x], rightShift);
    }
}

} // namespace

bool convolute(GreyImage destination, GreyImage source, std::int32_t width, std::int32_t height,
               std::int32_t stride, const Kernel& kernel, std::int32_t shift, std::int32_t mode, float gamma)
{
    if (mode != 0 && mode != 1)
        return false;
    if (width < 0 || height < 0 || stride < width || kernel.width < 0 || kernel.height < 0)
        return false;
    const std::int64_t tapCount = std::int64_t{kernel.width} * kernel.height;
    if (static_cast<std::uint64_t>(tapCount) > kernel.length || (tapCount > 0 && !kernel.taps))
        return false;
    if (width == 0 || height == 0)
        return true;
    const std::int64_t span = spanOf(width, height, stride);
    if (!destination.pixels || !source.pixels || static_cast<std::uint64_t>(span) > destination.capacity ||
        static_cast<std::uint64_t>(span) > source.capacity)
        return false;

    std::vector<std::uint8_t> copy;
    const std::uint8_t* from = source.pixels;
    if (overlaps(destination.pixels, source.pixels, span)) {
        copy.assign(source.pixels, source.pixels + span);
        from = copy.data();
    }
    // 255 × 32768 × 256 taps still fit 31 bits.
    if (tapCount <= 256)
        filter<std::int32_t>(destination.pixels, from, width, height, stride, kernel, shift, mode, gamma);
    else
        filter<std::int64_t>(destination.pixels, from, width, height, stride, kernel, shift, mode, gamma);
    return true;
}

// Pixels of the strip a sideways shift of whole rows keeps aside: a few columns of a large image.
constexpr std::int64_t stripPixels = 4096;

bool shiftArea(void* pixels, std::size_t capacity, std::int32_t dx, std::int32_t dy, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::int32_t rows)
{
    if (width < 0 || height < 0 || width > stride || height > rows)
        return false;
    constexpr std::int64_t pixelBytes = 4;
    if (static_cast<std::uint64_t>(std::int64_t{stride} * rows * pixelBytes) > capacity ||
        (!pixels && stride > 0))
        return false;

    // Offsets at or beyond the rectangle leave no column or no row to move.
    const std::int64_t columns =
        dx > 0 ? std::min<std::int64_t>(width, std::int64_t{stride} - dx) : std::int64_t{width} + dx;
    const std::int64_t fromColumn = dx > 0 ? 0 : -std::int64_t{dx};
    const std::int64_t toColumn = dx > 0 ? dx : 0;
    const std::int64_t count = dy > 0 ? std::min<std::int64_t>(height, std::int64_t{rows} - dy)
                                      : std::int64_t{height} + std::min(dy, 0);
    if (columns <= 0 || count <= 0)
        return true;

    auto* bytes = static_cast<std::uint8_t*>(pixels);
    const std::int64_t rowBytes = std::int64_t{stride} * pixelBytes;
    const std::int64_t fromRow = dy < 0 ? -std::int64_t{dy} : 0;
    const std::int64_t toRow = dy > 0 ? dy : 0;
    if (dx == 0 && width == stride && dy != 0) {
        std::memmove(bytes + toRow * rowBytes, bytes + fromRow * rowBytes,
                     static_cast<std::size_t>(count * rowBytes));
        return true;
    }
    const std::int64_t strip = columns < stride ? std::int64_t{stride} - columns : 0;
    if (width == stride && height == rows && strip * count <= stripPixels) {
        // Whole rows move sideways: one move of the span from the first moved pixel to the last
        // carries each row's end into the next row's strip of columns that the shift leaves, so
        // that strip is kept aside and put back. One long move runs at the copy's full speed,
        // where a move per row pays for the shifted rows' misalignment once each.
        const std::int64_t stripColumn = dx > 0 ? 0 : columns;
        std::array<std::uint32_t, stripPixels> kept;
        auto stripOf = [&](std::int64_t r) {
            return bytes + (toRow + r) * rowBytes + stripColumn * pixelBytes;
        };
        for (std::int64_t r = 0; r < count; ++r)
            std::memcpy(kept.data() + r * strip, stripOf(r), static_cast<std::size_t>(strip * pixelBytes));
        std::memmove(bytes + toRow * rowBytes + toColumn * pixelBytes,
                     bytes + fromRow * rowBytes + fromColumn * pixelBytes,
                     static_cast<std::size_t>((count - 1) * rowBytes + columns * pixelBytes));
        for (std::int64_t r = 0; r < count; ++r)
            std::memcpy(stripOf(r), kept.data() + r * strip, static_cast<std::size_t>(strip * pixelBytes));
        return true;
    }
    auto moveRow = [&](std::int64_t r) {
        std::memmove(bytes + (toRow + r) * rowBytes + toColumn * pixelBytes,
                     bytes + (fromRow + r) * rowBytes + fromColumn * pixelBytes,
                     static_cast<std::size_t>(columns * pixelBytes));
    };
    // Moving down, the last row goes first so that no row is overwritten before it is read.
    if (dy > 0)
        for (std::int64_t r = count - 1; r >= 0; --r)
            moveRow(r);
    else
        for (std::int64_t r = 0; r < count; ++r)
            moveRow(r);
    return true;
}

} // namespace native::bitmap
