#pragma once

// The arithmetic of Bitmap's natives on plain memory. Every size is checked against the memory
// given; a call whose geometry does not fit does nothing and answers false.
#include <cstddef>
#include <cstdint>

namespace native::bitmap {

// An 8-bit image: one byte per pixel, rows stride bytes apart, capacity bytes of memory.
struct GreyImage
{
    std::uint8_t* pixels;
    std::size_t capacity;
};

struct Kernel
{
    const std::int16_t* taps;
    std::size_t length; // taps available; width × height of them are used
    std::int32_t width;
    std::int32_t height;
    std::int32_t originX;
    std::int32_t originY;
};

// Filters source into destination (same width, height and stride). Mode 0 writes the sum scaled
// by 1 / (2^shift × 255), clamped to 0..1 and raised to gamma, as a byte; mode 1 the magnitude of
// the sum shifted right by shift, at most 255; any other mode writes nothing. Taps that fall
// outside the image add nothing. A destination that overlaps the source filters from a copy.
bool convolute(GreyImage destination, GreyImage source, std::int32_t width, std::int32_t height,
               std::int32_t stride, const Kernel& kernel, std::int32_t shift, std::int32_t mode, float gamma);

// Moves the top-left width × height pixels of a 32-bit image (rows of stride pixels, rows rows,
// capacity bytes) by (dx, dy); what would land outside the image is dropped and what receives
// nothing keeps its value.
bool shiftArea(void* pixels, std::size_t capacity, std::int32_t dx, std::int32_t dy, std::int32_t width,
               std::int32_t height, std::int32_t stride, std::int32_t rows);

} // namespace native::bitmap
