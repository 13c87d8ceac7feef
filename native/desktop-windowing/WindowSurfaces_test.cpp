// Pixel buffers, blits, window surfaces and font faces: the natives through the Java stubs under a
// virtual X server with openbox, the pixels read back from the server with XGetImage; the blits of
// the display connection with and without shared memory.
#include "native/desktop-windowing/DisplayConnection.h"
#include "native/desktop-windowing/WindowingTest.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cstring>

namespace windowing::test {
namespace {

const std::string dibSection = std::string(packagePath) + "Win32DIBSectionMemoryBlock";
const std::string doubleBuffer = std::string(packagePath) + "Win32DoubleBuffer";

// The window's pixels as the server holds them, 32 bits each, row by row; the alpha byte only
// where the window has one (depth 32).
std::vector<std::uint32_t> windowPixels(jlong window, int width, int height)
{
    std::vector<std::uint32_t> pixels;
    // The connection is the test's own, so the server may read the pixels before it has handled
    // requests still waiting on another connection. Whoever drew must have made sure that the
    // drawing has arrived.
    Display* display = XOpenDisplay(nullptr);
    // Failure gives an empty vector, so callers check the size before they index into it.
    if (!display)
        return pixels;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
    // The window must be viewable and the rectangle must lie within it, otherwise the server
    // answers with a BadMatch error instead of an image.
    if (XImage* image = XGetImage(display, static_cast<Window>(window), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
        // At other depths the top byte carries no meaning and is cleared, so that a red pixel
        // compares as 0x00FF0000 whatever the server put there.
        const std::uint32_t mask = attributes.depth == 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & mask);
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
}

// A pattern that tells every pixel apart: premultiplied-valid ARGB (colour channels at most alpha).
std::uint32_t patternPixel(int x, int y)
{
    // Alpha runs from 255 down to 192, and the remainders keep each colour channel below it. At x
    // 10, y 20 alpha is 255 - 30 = 225, red 10, green 20 and blue 200, which gives 0xE10A14C8.
    const std::uint32_t alpha = 0xFF - static_cast<std::uint32_t>((x + y) % 64);
    return (alpha << 24) | ((static_cast<std::uint32_t>(x) % alpha) << 16) |
           ((static_cast<std::uint32_t>(y) % alpha) << 8) | (static_cast<std::uint32_t>(x * y) % alpha);
}

// Writes the rows top first and without padding between them, so bits must have room for width *
// height pixels of 32 bits.
void fillPattern(void* bits, int width, int height)
{
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = patternPixel(x, y);
}

// Runs the pixel buffer natives for the tests. A handle that bitmap returns belongs to the test,
// which gives it back with release; the bits must not be touched after that.
class WindowSurfaces : public WindowingSuite
{
protected:
    // A pixel buffer made on the event thread: its bitmap handle and its bits.
    std::pair<jlong, void*> bitmap(jlong window, int width, int height, jlong* capacity = nullptr)
    {
        // These values stand when creation fails, so a missing buffer shows as a null address.
        std::pair<jlong, void*> made{0, nullptr};
        EventThread::run(env, [&](JNIEnv* e) {
            jobject buffer = callStatic<jobject>(e, dibSection, "createNative", "(JII)Ljava/nio/ByteBuffer;",
                                                 window, jint{width}, jint{height});
            // Asked in the same task as the creation, since it names the latest bitmap and another
            // creation in between would change the answer. It is asked even without a buffer, to
            // show that a failed creation leaves no handle.
            made.first = callStatic<jlong>(e, dibSection, "getLastHBitmapNative", "()J");
            if (buffer) {
                // The address is used after the reference to the ByteBuffer is gone. That works
                // because a direct buffer made by native code does not own its memory; the bitmap
                // does.
                made.second = e->GetDirectBufferAddress(buffer);
                if (capacity)
                    *capacity = e->GetDirectBufferCapacity(buffer);
                e->DeleteLocalRef(buffer);
            }
        });
        return made;
    }

    jboolean release(jlong handle)
    {
        return call<jboolean>(env, dibSection, "releaseNative", "(J)Z", handle);
    }
};

TEST_F(WindowSurfaces, BuffersHoldWidthTimesHeightPixelsTopRowFirstAndTheLastBitmapIsTheNewest)
{
    jlong capacity = 0;
    const auto [first, bits] = bitmap(0, 3, 2, &capacity);
    ASSERT_NE(first, 0);
    ASSERT_NE(bits, nullptr);
    // 3 * 2 pixels of 4 bytes each make 24 bytes.
    EXPECT_EQ(capacity, 24);
    const auto [second, secondBits] = bitmap(0, 5, 5);
    EXPECT_NE(second, first);
    // Sizes that make no buffer give null, not a buffer over address 0, and no bitmap.
    for (const auto& [width, height] : {std::pair{0, 5}, {5, -1}, {0x10000, 0x10000}}) {
        // The sizes are a zero, a negative and one whose product overflows: 0x10000 * 0x10000 is
        // 2^32, which would come out as 0 in 32 bits.
        const auto [none, noBits] = bitmap(0, width, height);
        // The handle is 0 although two earlier bitmaps are still alive, so a failed creation must
        // not leave the previous handle as the last one.
        EXPECT_EQ(none, 0);
        EXPECT_EQ(noBits, nullptr);
    }
    EXPECT_TRUE(release(first));
    EXPECT_TRUE(release(second));
    // Releasing a handle a second time must be refused with false, not carried out again.
    EXPECT_FALSE(release(second));
}

TEST_F(WindowSurfaces, TheBlitPutsTheRectangleAtTheSamePlacePixelForPixel)
{
    const jlong window = shownWindow(env, {100, 100, 120, 80});
    ASSERT_NE(window, 0);
    const auto [blank, blankBits] = bitmap(window, 120, 80);
    const auto [pattern, patternBits] = bitmap(window, 120, 80);
    ASSERT_NE(patternBits, nullptr);
    std::memset(blankBits, 0, 120 * 80 * 4);
    fillPattern(patternBits, 120, 80);
    // Covers the whole window with zeros first, so that every pixel outside the two rectangles has
    // a known value to compare with.
    call(env, doubleBuffer, "blitToScreenNative", "(JJIIII)V", blank, window, 0, 0, 120, 80);
    // A rectangle, and one that reaches past the bitmap (clipped to it).
    call(env, doubleBuffer, "blitToScreenNative", "(JJIIII)V", pattern, window, 10, 20, 30, 15);
    // From 100,70 a size of 50 by 50 would reach to 150,120; the bitmap ends at 120,80, so only 20
    // by 10 pixels remain.
    call(env, doubleBuffer, "blitToScreenNative", "(JJIIII)V", pattern, window, 100, 70, 50, 50);
    const std::vector<std::uint32_t> pixels = windowPixels(window, 120, 80);
    ASSERT_EQ(pixels.size(), 120u * 80u);
    int wrong = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            // The two rectangles as half-open ranges: columns 10 to 39 with rows 20 to 34, and the
            // clipped corner from column 100 and row 70 on.
            const bool inside = (x >= 10 && x < 40 && y >= 20 && y < 35) || (x >= 100 && y >= 70);
            // The expected pixel is taken at the window's own x and y because this blit uses one
            // position for source and target. Alpha is masked off, as windowPixels does for a
            // window that is not 32 bits deep.
            const std::uint32_t expected = inside ? patternPixel(x, y) & 0xFFFFFF : 0;
            wrong += pixels[static_cast<std::size_t>(y * 120 + x)] != expected ? 1 : 0;
        }
    }
    EXPECT_EQ(wrong, 0);
    release(blank);
    release(pattern);
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST_F(WindowSurfaces, TheAlphaBlitSizesThePopupAndPutsTheRectangleWithItsAlpha)
{
    // Starts at 10 by 10, smaller than the rectangle, so the 40 by 30 found later can only come
    // from the blit.
    const jlong window = popup(env, {300, 200, 10, 10});
    ASSERT_NE(window, 0);
    call(env, windowHandle, "show", "(J)V", window);
    ASSERT_TRUE(eventually([&] { return windowInfo(window).find("IsViewable") != std::string::npos; }));
    const auto [handle, bits] = bitmap(window, 64, 48);
    ASSERT_NE(bits, nullptr);
    fillPattern(bits, 64, 48);
    call(env, doubleBuffer, "blitToScreenWithAlphaNative", "(JJIIII)V", handle, window, 5, 6, 40, 30);
    // The new size has to be in effect before the pixels are read: asking for 40 by 30 pixels of a
    // window still 10 by 10 would be an error.
    EXPECT_TRUE(eventually([&] {
        const std::array<int, 4> shown = area(window);
        return shown[2] == 40 && shown[3] == 30;
    })) << windowInfo(window);
    const std::vector<std::uint32_t> pixels = windowPixels(window, 40, 30);
    ASSERT_EQ(pixels.size(), 40u * 30u);
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            wrong += pixels[static_cast<std::size_t>(y * 40 + x)] != patternPixel(x + 5, y + 6) ? 1 : 0;
    EXPECT_EQ(wrong, 0);
    release(handle);
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST_F(WindowSurfaces, AWindowSurfaceDrawsIntoTheWindowAndItsContextIsReleasedOnce)
{
    const jlong window = shownWindow(env, {150, 150, 60, 40});
    ASSERT_NE(window, 0);
    // What is drawn before the server has mapped the window is lost: on a loaded machine the map
    // may come later than the shown window's own short wait.
    ASSERT_TRUE(eventually([&] { return windowInfo(window).find("IsViewable") != std::string::npos; },
                           std::chrono::seconds(60)))
        << windowInfo(window);
    jlong surface = 0;
    jlong context = 0;
    EventThread::run(env, [&](JNIEnv* e) {
        const std::string name = std::string(packagePath) + "Win32CairoSurface";
        jclass type = e->FindClass(name.c_str());
        // AllocObject makes the object without running a constructor, so the fields read below
        // hold only what init has stored.
        jobject object = e->AllocObject(type);
        e->CallVoidMethod(object, e->GetMethodID(type, "init", "(J)V"), window);
        EXPECT_FALSE(e->ExceptionCheck());
        surface = e->GetLongField(object, e->GetFieldID(type, "mSurfacePtr", "J"));
        context = e->GetLongField(object, e->GetFieldID(type, "mDC", "J"));
        e->DeleteLocalRef(object);
        e->DeleteLocalRef(type);
        // A failed ASSERT inside the lambda leaves only the lambda and the test body goes on,
        // which is why results needed later are checked again outside.
        ASSERT_NE(surface, 0);
        cairo_t* cr = cairo_create(reinterpret_cast<cairo_surface_t*>(surface));
        cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
        cairo_paint(cr);
        // Drops only the drawing context and its reference to the surface; the surface itself
        // lives until it is destroyed below.
        cairo_destroy(cr);
        // Hands drawing that cairo still holds back to Xlib. It must come before the round trip,
        // which covers only requests already issued.
        cairo_surface_flush(reinterpret_cast<cairo_surface_t*>(surface));
        // The pixels are read on a connection of their own: the server has this one's drawing
        // before that read only after a round trip here.
        XSync(cairo_xlib_surface_get_display(reinterpret_cast<cairo_surface_t*>(surface)), False);
        // The drawing library's disposal.
        cairo_surface_destroy(reinterpret_cast<cairo_surface_t*>(surface));
    });
    ASSERT_NE(context, 0);
    const std::vector<std::uint32_t> pixels = windowPixels(window, 60, 40);
    ASSERT_FALSE(pixels.empty());
    // All 2400 pixels must be red, so a surface smaller than the window or drawn at an offset
    // would fail here.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF0000u), 60 * 40);
    const std::string surfaceClass = std::string(packagePath) + "Win32CairoSurface";
    // Disposal releases the context and answers 1. A later ReleaseDC of the same context finds
    // nothing and answers 0, while a context freshly got for the window can still be released with
    // 1.
    EXPECT_EQ(call<jint>(env, surfaceClass, "dispose", "(JJ)I", window, context), 1);
    EXPECT_EQ(call<jint>(env, std::string(packagePath) + "Win32", "ReleaseDC", "(JJ)I", window, context), 0);
    const jlong other = call<jlong>(env, std::string(packagePath) + "Win32", "GetDC", "(J)J", window);
    EXPECT_NE(other, 0);
    EXPECT_EQ(call<jint>(env, std::string(packagePath) + "Win32", "ReleaseDC", "(JJ)I", window, other), 1);
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST_F(WindowSurfaces, FontFacesByNameAndTheDefaultFamily)
{
    const std::string fontClass = std::string(packagePath) + "Win32CairoFont";
    EventThread::run(env, [&](JNIEnv* e) {
        // The null name asks for the default family. The cast is needed because both list elements
        // must have the same type for the loop to compile.
        for (const char* name : {"DejaVu Sans", static_cast<const char*>(nullptr)}) {
            jstring text = name ? e->NewStringUTF(name) : nullptr;
            const jlong face = callStatic<jlong>(e, fontClass, "create", "(Ljava/lang/String;)J", text);
            EXPECT_FALSE(e->ExceptionCheck());
            ASSERT_NE(face, 0);
            auto* cairoFace = reinterpret_cast<cairo_font_face_t*>(face);
            EXPECT_EQ(cairo_font_face_status(cairoFace), CAIRO_STATUS_SUCCESS);
            EXPECT_EQ(cairo_font_face_get_type(cairoFace), CAIRO_FONT_TYPE_FT);
            if (text)
                e->DeleteLocalRef(text);
        }
    });
}

// The connection's own blits, once with shared memory and once through the request stream.
TEST_F(WindowSurfaces, BlitsWithAndWithoutSharedMemoryGiveTheSamePixels)
{
    // Each round opens a connection of its own; window and bitmap are created on it and given back
    // to it before it closes at the end of the round.
    for (const bool shared : {true, false}) {
        std::unique_ptr<DisplayConnection> connection = DisplayConnection::open(shared);
        ASSERT_NE(connection, nullptr);
        const WindowId window = connection->createWindow({WindowKind::popup, {500, 300, 32, 16}});
        ASSERT_NE(window, 0u);
        connection->show(window);
        // Drawing into a window that is not yet viewable is lost, so the blit has to wait for the
        // map.
        ASSERT_TRUE(eventually(
            [&] { return windowInfo(static_cast<jlong>(window)).find("IsViewable") != std::string::npos; }));
        PixelBitmap* pixels = connection->createBitmap(32, 16);
        ASSERT_NE(pixels, nullptr);
        fillPattern(pixels->bits, 32, 16);
        // The pixels are read through another connection right afterwards, without a round trip
        // here, so blit itself must see to it that its requests reach the server in time.
        connection->blit(*pixels, window, 0, 0, 32, 16);
        const std::vector<std::uint32_t> read = windowPixels(static_cast<jlong>(window), 32, 16);
        ASSERT_EQ(read.size(), 32u * 16u) << shared;
        // The index is split into column and row: 33 is column 1 of row 1. The comparison includes
        // alpha, and the loop stops at the first wrong pixel.
        for (int i = 0; i < 32 * 16; ++i)
            ASSERT_EQ(read[static_cast<std::size_t>(i)], patternPixel(i % 32, i / 32)) << shared << " " << i;
        EXPECT_TRUE(connection->releaseBitmap(pixels));
        connection->destroyWindow(window);
    }
}

} // namespace
} // namespace windowing::test
