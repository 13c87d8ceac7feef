// The base library's text and reference costs against their usual peers: UTF-8 decoding against
// glibc's iconv, number text against snprintf, counted references against std::shared_ptr.
#include "base/core/Int32.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace base::core;

namespace {

std::string multilingualText()
{
    // Mixes UTF-8 sequences of every length: one byte for ASCII, two for Greek and Cyrillic, three
    // for Chinese, Japanese and Korean, four for emoji.
    const std::string line = "English, Deutsch: Grüße aus Köln, Ελληνικά: Καλημέρα κόσμε, Русский: Съешь же "
                             "ещё этих мягких булок, "
                             "中文: 你好，世界, 日本語: こんにちは世界, 한국어: 안녕하세요, emoji: "
                             "😀🎵🎹👍🏽\n";
    std::string text;
    // Whole lines are appended, so the text ends at 4000 bytes or somewhat more and never inside a
    // multi-byte character.
    while (text.size() < 4000)
        text += line;
    return text;
}

void BM_Utf8Decode_String(benchmark::State& state)
{
    const std::string text = multilingualText();
    for (auto _ : state)
        benchmark::DoNotOptimize(String::fromUtf8(text.c_str()));
    // Counts UTF-8 input bytes, as the iconv row does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Decode_String);

void BM_Utf8Decode_Iconv(benchmark::State& state)
{
    const std::string text = multilingualText();
    // The worst case is ASCII, where one input byte becomes a four-byte UTF-32 unit: 4000 bytes
    // need 16,000.
    std::vector<char> out(text.size() * 4);
    // The target encoding comes first. Naming the byte order keeps iconv from putting a byte order
    // mark in front.
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    for (auto _ : state) {
        // iconv advances both pointers and lowers both counts, so all four are set anew in each
        // pass; otherwise the second would find no input left. The cast only suits iconv's
        // signature, which doesn't write to the input.
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* to = out.data();
        std::size_t outLeft = out.size();
        iconv(converter, &in, &inLeft, &to, &outLeft);
        benchmark::DoNotOptimize(to);
    }
    iconv_close(converter);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Decode_Iconv);

void BM_FormatNumbers_StringBuilder(benchmark::State& state)
{
    for (auto _ : state) {
        // A new builder per pass keeps the text from growing; its construction and destruction are
        // part of the time.
        StringBuilder text;
        text.appendInt(-123456789);
        text.appendChar(' ');
        text.appendDouble(3.14159265);
        benchmark::DoNotOptimize(text.codePoints());
    }
}
BENCHMARK(BM_FormatNumbers_StringBuilder);

void BM_FormatNumbers_Snprintf(benchmark::State& state)
{
    char text[64];
    for (auto _ : state) {
        // %g keeps six significant digits, so the text is "-123456789 3.14159", 18 characters and
        // well within the buffer.
        std::snprintf(text, sizeof text, "%d %g", -123456789, 3.14159265);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_FormatNumbers_Snprintf);

void BM_CopyReference_SmartPtr(benchmark::State& state)
{
    SmartPtr<Int32> box(new Int32(7));
    for (auto _ : state) {
        // Each pass takes one reference and drops it at the end of the scope. box holds its own
        // throughout, so the object is never freed inside the loop.
        SmartPtr<Int32> copy(box);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CopyReference_SmartPtr);

void BM_CopyReference_SharedPtr(benchmark::State& state)
{
    // make_shared places the value and its counts in one allocation, made before the timing
    // starts.
    auto box = std::make_shared<int>(7);
    for (auto _ : state) {
        std::shared_ptr<int> copy(box);
        benchmark::DoNotOptimize(copy.get());
    }
}
BENCHMARK(BM_CopyReference_SharedPtr);

} // namespace
