// The bulk data paths of native-platform and bitmap-kernels, each through JNI from a real virtual
// machine (without checked JNI, as the application runs them) and as the plain function under the native,
// beside the C library's copy or search, or a naive loop.
#include "native/bitmap-kernels/BitmapKernels.h"
#include "native/native-platform/NativeMemoryStream.h"
#include "native/native-platform/SampleConversion.h"
#include "native/native-platform/Utf8Search.h"
#include "native/testsupport/JvmHarness.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using native::platform::SampleFormat;

// Times six kinds of bulk work: stream writes, sample conversion, waveform summaries, name search,
// bitmap shifts and convolution. A row that crosses JNI takes the shared environment from jvm(),
// resolves its Java methods with method(), wraps or copies its input once, and leaves only the
// calls and their exception checks in the timed loop. The plain and peer rows do comparable work
// on input of the same size, and where the input is random it comes from a generator seeded with
// 1, so the rows of a group can be set side by side. StaticMethod keeps a class together with its
// method ID because a static JNI call needs both.
struct StaticMethod
{
    jclass type;
    jmethodID id;
};

// A method ID stays valid only while its class is loaded, so the class is held by a global
// reference, which lasts beyond the benchmark function that asked for it. The signature is a JNI
// descriptor: "(J[BII)V" takes a long, a byte array and two ints and returns nothing.
StaticMethod method(JNIEnv* env, const char* className, const char* name, const char* signature)
{
    jclass type = static_cast<jclass>(env->NewGlobalRef(env->FindClass(className)));
    return {type, env->GetStaticMethodID(type, name, signature)};
}

// The static local runs its initialiser once, in whichever JNI row comes first, and later rows get
// the same pointer. A JNIEnv belongs to one thread, so the rows that use it must not be registered
// to run on several threads.
JNIEnv* jvm()
{
    static JNIEnv* env = [] {
        // This has to come before the environment is requested, since the choice concerns how the
        // virtual machine is started.
        native::testsupport::withoutCheckedJni();
        return native::testsupport::jvmEnvironment();
    }();
    return env;
}

// 67,108,864 bytes in pieces of 1,024 make 65,536 writes per iteration. The total must stay a
// multiple of the piece, or the loops would write more than the byte count they report.
constexpr std::size_t streamBytes = std::size_t{64} << 20;
constexpr std::size_t piece = 1024;

// One iteration is the whole life of a stream, so the time of init and dispose is spread over the
// 65,536 writes between them.
void streamWriteJni(benchmark::State& state)
{
    JNIEnv* env = jvm();
    const auto init = method(env, "com/tenvol/native_platform/NativeMemoryOutputStream", "init", "(III)J");
    const auto write =
        method(env, "com/tenvol/native_platform/NativeMemoryOutputStream", "write", "(J[BII)V");
    const auto dispose =
        method(env, "com/tenvol/native_platform/NativeMemoryOutputStream", "dispose", "(J)V");
    // A single Java array serves every write, which keeps allocation and garbage collection of
    // input out of the figures.
    jbyteArray array = env->NewByteArray(piece);
    for (auto _ : state) {
        const jlong stream = env->CallStaticLongMethod(init.type, init.id, 65536, 0, 16 << 20);
        // Native code has to look for a pending exception before it makes most further JNI calls,
        // so the check is timed as part of the cost of a crossing.
        env->ExceptionCheck();
        for (std::size_t done = 0; done < streamBytes; done += piece) {
            env->CallStaticVoidMethod(write.type, write.id, stream, array, 0, static_cast<jint>(piece));
            env->ExceptionCheck();
        }
        // The handle from init is given back within the iteration; otherwise each pass would leave
        // another stream of 64 MiB behind.
        env->CallStaticVoidMethod(dispose.type, dispose.id, stream);
        env->ExceptionCheck();
    }
    // The library may call this function several times while it settles on an iteration count, and
    // local references are not released by themselves until control returns to Java.
    env->DeleteLocalRef(array);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streamBytes));
}
BENCHMARK(streamWriteJni)->Unit(benchmark::kMillisecond);

// The stream is local to the loop body, so its destruction falls inside the timing, as dispose
// does in the JNI row. The arguments of create are the same three numbers that init receives
// there.
void streamWritePlain(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes(piece, 1);
    for (auto _ : state) {
        auto stream = native::platform::NativeMemoryStream::create(65536, 0, 16 << 20);
        for (std::size_t done = 0; done < streamBytes; done += piece)
            stream->write(bytes.data(), piece);
        benchmark::DoNotOptimize(stream->total());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streamBytes));
}
BENCHMARK(streamWritePlain)->Unit(benchmark::kMillisecond);

void streamWriteMemcpyPeer(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes(piece, 1);
    for (auto _ : state) {
        // A fresh block each time, as the stream's chunks are.
        auto* target = static_cast<std::uint8_t*>(std::malloc(streamBytes));
        for (std::size_t done = 0; done < streamBytes; done += piece)
            std::memcpy(target + done, bytes.data(), piece);
        // Letting the pointer escape and then clobbering memory makes the copied bytes count as
        // observed. Without the pair the compiler could drop the copies, and the allocation with
        // them.
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        std::free(target);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streamBytes));
}
BENCHMARK(streamWriteMemcpyPeer)->Unit(benchmark::kMillisecond);

constexpr jint samples = 1 << 20;

// Source bytes per second: the rate at which a file's sample data is turned into Java samples.
void conversionJni(benchmark::State& state, const char* name, SampleFormat format)
{
    JNIEnv* env = jvm();
    const auto convert =
        method(env, "com/tenvol/native_platform/NativeMath", name, "(Ljava/nio/ByteBuffer;[SI)V");
    // The format alone sizes the buffer: at two bytes per sample, 1,048,576 samples take 2,097,152
    // bytes.
    const std::size_t bytes = samples * native::platform::bytesPerSample(format);
    std::vector<std::uint8_t> source(bytes);
    std::mt19937 random(1);
    // The mask keeps every byte between 0 and 63. Read as little-endian floats, the samples then
    // run from 0 to about 0.747 (0x3F3F3F3F), so there are no NaNs, infinities or values beyond
    // full scale to send the conversion down an unusual path.
    for (auto& b : source)
        b = static_cast<std::uint8_t>(random() & 0x3F);
    // The direct buffer wraps the vector's memory without copying it, so the vector must neither
    // be resized nor destroyed while the buffer is in use.
    jobject buffer = env->NewDirectByteBuffer(source.data(), static_cast<jlong>(bytes));
    jshortArray target = env->NewShortArray(samples);
    for (auto _ : state) {
        env->CallStaticVoidMethod(convert.type, convert.id, buffer, target, samples);
        env->ExceptionCheck();
    }
    env->DeleteLocalRef(target);
    env->DeleteLocalRef(buffer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// The arguments after the row's label are passed on to conversionJni. The Java method and the
// format must name the same encoding, because the format decides how many source bytes the method
// finds.
BENCHMARK_CAPTURE(conversionJni, i8, "convertI8ToShort", SampleFormat::unsigned8)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionJni, i16, "convertI16LEToShort", SampleFormat::signed16LittleEndian)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionJni, i24, "convertI24LEToShort", SampleFormat::signed24LittleEndian)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionJni, i32, "convertI32LEToShort", SampleFormat::signed32LittleEndian)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionJni, f32, "convertF32LEToShort", SampleFormat::float32LittleEndian)
    ->Unit(benchmark::kMicrosecond);

// Same source bytes as conversionJni for the same format, with a vector in place of the Java
// array.
void conversionPlain(benchmark::State& state, SampleFormat format)
{
    const std::size_t bytes = samples * native::platform::bytesPerSample(format);
    std::vector<std::uint8_t> source(bytes);
    std::mt19937 random(1);
    for (auto& b : source)
        b = static_cast<std::uint8_t>(random() & 0x3F);
    std::vector<std::int16_t> target(samples);
    for (auto _ : state) {
        // The converter delivers its output through the callback, so copying each run into place
        // belongs to the measured work, much as the result must reach a Java array in the other
        // row.
        native::platform::convertSamples(
            format, source.data(), samples,
            [&](std::int32_t offset, const std::int16_t* values, std::int32_t n) {
                // Offset and n count samples, while memcpy counts bytes, hence the factor on the
                // length only.
                std::memcpy(target.data() + offset, values, n * sizeof(std::int16_t));
            });
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK_CAPTURE(conversionPlain, i16, SampleFormat::signed16LittleEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionPlain, i24, SampleFormat::signed24LittleEndian)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(conversionPlain, f32, SampleFormat::float32LittleEndian)->Unit(benchmark::kMicrosecond);

// The argument is the number of bytes per sample, so 2 and 4 copy as many source bytes as the
// 16-bit and 32-bit conversions read.
void conversionMemcpyPeer(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * samples;
    const std::vector<std::uint8_t> source(bytes, 1);
    std::vector<std::uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(conversionMemcpyPeer)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// 10,000,000 samples over 2,000 columns give exactly 5,000 samples per column.
constexpr jint waveformSamples = 10'000'000;
constexpr jint columns = 2000;

void waveformJni(benchmark::State& state)
{
    JNIEnv* env = jvm();
    const auto summarise = method(env, "com/tenvol/native_platform/NativeMath",
                                  "calculateWaveformMinMaxPairsMono", "([FILjava/nio/ByteBuffer;DD)V");
    std::vector<float> values(waveformSamples);
    std::mt19937 random(1);
    for (auto& v : values)
        v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    jfloatArray array = env->NewFloatArray(waveformSamples);
    // The samples are copied into the Java array before timing starts; the loop reads the array
    // and no longer the vector.
    env->SetFloatArrayRegion(array, 0, waveformSamples, values.data());
    // Each column yields a minimum and a maximum, so 2,000 columns need 4,000 floats, or 16,000
    // bytes in the direct buffer.
    std::vector<float> pairs(2 * columns);
    jobject output = env->NewDirectByteBuffer(pairs.data(), static_cast<jlong>(pairs.size() * sizeof(float)));
    for (auto _ : state) {
        // The quotient is computed in double, so that a sample count that is no multiple of the
        // columns would keep its fraction.
        env->CallStaticVoidMethod(summarise.type, summarise.id, array, columns, output, 0.0,
                                  static_cast<double>(waveformSamples) / columns);
        env->ExceptionCheck();
    }
    env->DeleteLocalRef(output);
    env->DeleteLocalRef(array);
    state.SetItemsProcessed(state.iterations() * waveformSamples);
}
BENCHMARK(waveformJni)->Unit(benchmark::kMillisecond);

// The seed and distribution repeat those of waveformJni, so both rows summarise identical samples.
void waveformPlain(benchmark::State& state)
{
    std::vector<float> values(waveformSamples);
    std::mt19937 random(1);
    for (auto& v : values)
        v = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    std::vector<float> pairs(2 * columns);
    for (auto _ : state) {
        native::platform::waveformMinMaxPairs(values.data(), waveformSamples, columns, pairs.data(), 0.0,
                                              static_cast<double>(waveformSamples) / columns);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * waveformSamples);
}
BENCHMARK(waveformPlain)->Unit(benchmark::kMillisecond);

// 100,000 names of 10 to 40 bytes, of words in lower and upper case, a few of which hold the term.
std::vector<std::string> names()
{
    // The table must keep at least 20 entries, as the index below is drawn modulo 20.
    static const char* words[] = {"Kick", "snare", "Hat",  "bass", "Lead", "pad",  "Vocal",
                                  "drum", "loop",  "FX",   "take", "Mix",  "bus",  "Send",
                                  "room", "amb",   "clap", "Tom",  "ride", "crash"};
    std::mt19937 random(1);
    std::vector<std::string> list(100'000);
    for (auto& name : list) {
        // The remainder of 31 runs from 0 to 30, giving lengths from 10 to 40.
        const std::size_t length = 10 + random() % 31;
        while (name.size() < length)
            name += std::string(words[random() % 20]) + (random() % 3 == 0 ? " " : "");
        // The last word usually overshoots and is cut: for length 10, "Kick", "snare" and "Hat"
        // become "KicksnareH".
        name.resize(length);
    }
    // Indices 0, 997, up to 99,700 make 101 names with the term. It is appended after the cut, so
    // it stays whole, sits at the very end where a search must pass the rest of the name first,
    // and can bring a name to 45 bytes.
    for (std::size_t i = 0; i < list.size(); i += 997)
        list[i] += "Paste";
    return list;
}

void containedPlain(benchmark::State& state)
{
    const auto list = names();
    // The term is built once outside the loop, so only the searches are timed.
    const native::platform::SearchTerm term("Paste", "paste", "PASTE");
    for (auto _ : state) {
        std::int32_t found = 0;
        for (const auto& name : list)
            found += term.isContainedIn(reinterpret_cast<const std::uint8_t*>(name.data()),
                                        static_cast<std::int32_t>(name.size()));
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(containedPlain)->Unit(benchmark::kMicrosecond);

// Looks for the one exact spelling, which no word of the table can form, so each pass counts the
// 101 names that were given it.
void containedMemmemPeer(benchmark::State& state)
{
    const auto list = names();
    for (auto _ : state) {
        std::int32_t found = 0;
        for (const auto& name : list)
            found += memmem(name.data(), name.size(), "Paste", 5) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(containedMemmemPeer)->Unit(benchmark::kMicrosecond);

void containedJni(benchmark::State& state)
{
    JNIEnv* env = jvm();
    const auto list = names();
    const auto create = method(env, "com/tenvol/native_platform/NativeSearchTerm", "create",
                               "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J");
    const auto contained =
        method(env, "com/tenvol/native_platform/NativeSearchTerm", "isContainedIn", "(JJI)Z");
    const jlong term = env->CallStaticLongMethod(create.type, create.id, env->NewStringUTF("Paste"),
                                                 env->NewStringUTF("paste"), env->NewStringUTF("PASTE"));
    env->ExceptionCheck();
    for (auto _ : state) {
        std::int32_t found = 0;
        for (const auto& name : list) {
            // The name crosses as a bare address and a length, with no Java string made for it.
            // The list must therefore stay alive and unchanged during the loop.
            found +=
                env->CallStaticBooleanMethod(contained.type, contained.id, term,
                                             static_cast<jlong>(reinterpret_cast<std::intptr_t>(name.data())),
                                             static_cast<jint>(name.size()));
            env->ExceptionCheck();
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(containedJni)->Unit(benchmark::kMicrosecond);

// 2,073,600 pixels: 8,294,400 bytes at four bytes each in the shift rows, a quarter of that in the
// one-byte convolution images.
constexpr int hdWidth = 1920, hdHeight = 1080;

void shiftAreaJni(benchmark::State& state)
{
    JNIEnv* env = jvm();
    const auto shift =
        method(env, "com/tenvol/graphics/Bitmap", "shiftArea", "(Ljava/nio/ByteBuffer;IIIIII)V");
    // All pixels are equal, so shifting the same image in place again and again leaves the input
    // of the next iteration as it was.
    std::vector<std::uint32_t> pixels(hdWidth * hdHeight, 7);
    jobject buffer = env->NewDirectByteBuffer(pixels.data(), static_cast<jlong>(pixels.size() * 4));
    const jint dx = static_cast<jint>(state.range(0)), dy = static_cast<jint>(state.range(1));
    for (auto _ : state) {
        env->CallStaticVoidMethod(shift.type, shift.id, buffer, dx, dy, hdWidth, hdHeight, hdWidth, hdHeight);
        env->ExceptionCheck();
    }
    env->DeleteLocalRef(buffer);
    // Counts the full image although a shift moves slightly less; the memmove row counts the same
    // way, which keeps their rates comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size() * 4));
}
BENCHMARK(shiftAreaJni)
    ->Args({0, 1})
    ->Args({0, -1})
    ->Args({1, 1})
    ->Args({-1, -1})
    ->Unit(benchmark::kMicrosecond);

// One memmove of the image by the same displacement: a sideways shift moves its rows by a few
// bytes more or less than a whole row, so the copy's loads and stores are misaligned to each other,
// which costs the C library's own copy as much as it costs a shift.
void shiftAreaMemmovePeer(benchmark::State& state)
{
    std::vector<std::uint32_t> pixels(hdWidth * hdHeight, 7);
    // In pixels, not bytes: {1, 1} gives 1,921 and {0, -1} gives -1,920.
    const std::ptrdiff_t displacement = state.range(1) * hdWidth + state.range(0);
    // The pixels that would leave the image are not moved: a displacement of 1,921 leaves
    // 2,071,679 to copy.
    const std::size_t moved = pixels.size() - static_cast<std::size_t>(std::abs(displacement));
    for (auto _ : state) {
        // A positive displacement moves data towards higher addresses, a negative one towards
        // lower. Source and destination overlap in both cases, which memcpy would not allow.
        if (displacement > 0)
            std::memmove(pixels.data() + displacement, pixels.data(), moved * 4);
        else
            std::memmove(pixels.data(), pixels.data() - displacement, moved * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size() * 4));
}
BENCHMARK(shiftAreaMemmovePeer)
    ->Args({0, 1})
    ->Args({0, -1})
    ->Args({1, 1})
    ->Args({-1, -1})
    ->Unit(benchmark::kMicrosecond);

// Images hold one byte per pixel, row after row without padding; the taps are a square kernel,
// also stored by rows.
struct Convolution
{
    std::vector<std::uint8_t> source, destination;
    std::vector<std::int16_t> taps;
};

// Every tap is 3, so the taps add up to 27 for size 3 and 243 for size 9. Both stay below 256, so
// a sum shifted right by 8 cannot exceed 255: for size 9 the largest is 255 * 243 = 61,965, which
// gives 242.
Convolution convolution(int size)
{
    Convolution c{std::vector<std::uint8_t>(hdWidth * hdHeight),
                  std::vector<std::uint8_t>(hdWidth * hdHeight),
                  std::vector<std::int16_t>(static_cast<std::size_t>(size * size), 3)};
    std::mt19937 random(1);
    for (auto& p : c.source)
        p = static_cast<std::uint8_t>(random());
    return c;
}

void convoluteJni(benchmark::State& state)
{
    JNIEnv* env = jvm();
    const auto convolute = method(env, "com/tenvol/graphics/Bitmap", "convolute",
                                  "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;IIIIII[SIIIF)V");
    const int size = static_cast<int>(state.range(0));
    auto c = convolution(size);
    jobject destination =
        env->NewDirectByteBuffer(c.destination.data(), static_cast<jlong>(c.destination.size()));
    jobject source = env->NewDirectByteBuffer(c.source.data(), static_cast<jlong>(c.source.size()));
    jshortArray taps = env->NewShortArray(size * size);
    env->SetShortArrayRegion(taps, 0, size * size, c.taps.data());
    for (auto _ : state) {
        // The final 1.0 is a double although the descriptor says float: C++ promotes floats in
        // variadic calls, and JNI expects that.
        env->CallStaticVoidMethod(convolute.type, convolute.id, destination, source, hdWidth, hdHeight,
                                  hdWidth, size, size, 8, taps, 1, size / 2, size / 2, 1.0);
        env->ExceptionCheck();
    }
    state.SetItemsProcessed(state.iterations() * hdWidth * hdHeight);
}
BENCHMARK(convoluteJni)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

// The filter as a first version would write it: every tap tests its own bounds.
void convoluteNaivePeer(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    auto c = convolution(size);
    // Centres the odd-sized kernel on the pixel: size 3 reaches one pixel to each side, size 9
    // reaches four.
    const int origin = size / 2;
    for (auto _ : state) {
        for (int y = 0; y < hdHeight; ++y)
            for (int x = 0; x < hdWidth; ++x) {
                std::int32_t sum = 0;
                for (int ky = 0; ky < size; ++ky)
                    for (int kx = 0; kx < size; ++kx) {
                        const int sx = x - origin + kx, sy = y - origin + ky;
                        // Taps that fall outside the image add nothing, so with size 3 the pixel
                        // at (0, 0) sums only four of its nine taps.
                        if (sx >= 0 && sx < hdWidth && sy >= 0 && sy < hdHeight)
                            sum += c.source[sy * hdWidth + sx] * c.taps[ky * size + kx];
                    }
                // The absolute value and the cap bring any sum into a byte; with the taps of
                // convolution() neither changes the result.
                const std::int32_t m = std::abs(sum >> 8);
                c.destination[y * hdWidth + x] = static_cast<std::uint8_t>(std::min(m, 255));
            }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * hdWidth * hdHeight);
}
// Sizes match those of convoluteJni; going from 3 to 9 raises the bounds tests from 9 to 81 per
// pixel.
BENCHMARK(convoluteNaivePeer)->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

} // namespace
