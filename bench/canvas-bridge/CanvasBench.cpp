// canvas-bridge against cairo called directly: sub-pixel text against cairo's own sub-pixel text,
// and fillRectangle through JNI (a Java loop calling the native) against the same cairo calls.
#include "native/canvas-bridge/SubpixelText.h"
#include "native/common/Handle.h"
#include "native/testsupport/JvmHarness.h"

#include "native/canvas-bridge/DejaVuSans.h"

#include <benchmark/benchmark.h>

namespace {

using canvas::test::dejaVuSans;
using native::testsupport::callStatic;

const char* const text40 = "The quick brown fox jumps over a lazy do"; // 40 characters
constexpr int fillCount = 10000;

// A 400 × 24 ARGB32 target with DejaVu Sans at 13 pixels.
struct Target
{
    Target()
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 24);
        context = cairo_create(surface);
        cairo_set_font_face(context, dejaVuSans());
        cairo_set_font_size(context, 13);
    }
    ~Target()
    {
        // The context holds its own reference to the surface, so both handles are released, each
        // once.
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* context;
};

JNIEnv* environment()
{
    // The initialiser runs once, on the first call. Checked JNI is settled when the virtual
    // machine starts, so it is switched off before the environment is requested. A JNIEnv is valid
    // only on its own thread, so callers must stay on the one that came first.
    static JNIEnv* env = [] {
        native::testsupport::withoutCheckedJni();
        JNIEnv* created = native::testsupport::jvmEnvironment();
        callStatic<void>(created, "com/tenvol/graphics/cairo/CairoGraphicsOutput", "init", "()V");
        return created;
    }();
    return env;
}

void drawTextBlend(benchmark::State& state)
{
    Target target;
    // Text, colour and the numbers 2 and 14 are those of showTextSubpixelPeer, so the rows
    // compare. The target isn't cleared between passes.
    for (auto _ : state)
        canvas::drawSubpixelText(target.context, text40, 2, 14, {0.1, 0.1, 0.1, 1}, 1);
}
BENCHMARK(drawTextBlend);

void drawTextThroughJni(benchmark::State& state)
{
    JNIEnv* env = environment();
    Target target;
    // Created once, so the conversion to a Java string isn't timed.
    jstring text = env->NewStringUTF(text40);
    // Many draws per call spread the cost of entering Java: 50 iterations count as 5000 items, and
    // the rate is per text.
    constexpr int perCall = 100;
    for (auto _ : state)
        callStatic<void>(env, "com/tenvol/graphics/cairo/DrawingLoops", "drawTexts",
                         "(JLjava/lang/String;I)V", native::toHandle(target.context), text, jint{perCall});
    state.SetItemsProcessed(state.iterations() * perCall);
    // This native code doesn't return to a Java caller that would release its local references, so
    // the string is released by hand.
    env->DeleteLocalRef(text);
}
BENCHMARK(drawTextThroughJni)->Unit(benchmark::kMicrosecond);

void showTextSubpixelPeer(benchmark::State& state)
{
    Target target;
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_SUBPIXEL);
    // cairo copies the options into the context. Without them the text would be drawn with the
    // default antialiasing, not necessarily sub-pixel.
    cairo_set_font_options(target.context, options);
    for (auto _ : state) {
        cairo_set_source_rgba(target.context, 0.1, 0.1, 0.1, 1);
        // cairo_show_text leaves the current point behind the last glyph, so each pass has to move
        // back to the start.
        cairo_move_to(target.context, 2, 14);
        cairo_show_text(target.context, text40);
    }
    // Completes any drawing cairo still holds back, after the timed loop.
    cairo_surface_flush(target.surface);
    cairo_font_options_destroy(options);
}
BENCHMARK(showTextSubpixelPeer);

void fillRectanglesThroughJni(benchmark::State& state)
{
    JNIEnv* env = environment();
    Target target;
    for (auto _ : state)
        callStatic<void>(env, "com/tenvol/graphics/cairo/DrawingLoops", "fillRectangles", "(JI)V",
                         native::toHandle(target.context), jint{fillCount});
    // Counts rectangles, not calls into Java: 3 iterations are 30,000 items, as in the direct
    // peer.
    state.SetItemsProcessed(state.iterations() * fillCount);
}
BENCHMARK(fillRectanglesThroughJni)->Unit(benchmark::kMicrosecond);

void fillRectanglesDirectPeer(benchmark::State& state)
{
    Target target;
    for (auto _ : state)
        for (int i = 0; i < fillCount; ++i) {
            cairo_set_source_rgba(target.context, 0.2, 0.4, 0.6, 1.0);
            // The corner varies with i and repeats after 150 rectangles, the least common multiple
            // of 50 and 30; i = 64 gives (14, 4).
            cairo_rectangle(target.context, i % 50, i % 30, 8, 6);
            // Filling also clears the path, so the next rectangle starts afresh instead of adding
            // to a growing path.
            cairo_fill(target.context);
            benchmark::DoNotOptimize(cairo_status(target.context));
        }
    state.SetItemsProcessed(state.iterations() * fillCount);
}
BENCHMARK(fillRectanglesDirectPeer)->Unit(benchmark::kMicrosecond);

} // namespace
