/*
 * The tests put the stream over an inner stream that keeps each write as a separate string, so
 * they check where writes begin and end as well as their bytes. They cover a single line, text
 * left unflushed while another thread prints, the size limit, and many threads printing at once.
 * The last test runs over a temporary file instead and reads the lines back. Threads are joined
 * before results are compared, so no write is still under way.
 */
#include "base/core/ThreadBufferedOutputStream.h"

#include "base/core/MutexLock.h"
#include "base/core/StdOutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16LEEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace base::core {
namespace {

// Records every write and flush it is given, from any thread.
class RecordingStream final : public OutputStream
{
public:
    // The buffered stream takes its encoding from the inner one, so text in these tests arrives as
    // two bytes per character.
    RecordingStream() : OutputStream(&UTF16LEEncoding::instance()) {}

    void write(const void* buffer, std::uint64_t count) override
    {
        MutexLock lock(mutex_);
        // Built from pointer and count, since UTF-16 text holds zero bytes that would end a C
        // string early.
        writes_.emplace_back(static_cast<const char*>(buffer), count);
    }
    void flush() override
    {
        MutexLock lock(mutex_);
        ++flushes_;
    }
    std::vector<std::string> writes()
    {
        // The lock is held while the copy is made, so the caller gets a list that later writes
        // leave alone.
        MutexLock lock(mutex_);
        return writes_;
    }
    int flushes()
    {
        MutexLock lock(mutex_);
        return flushes_;
    }

private:
    Mutex mutex_;
    std::vector<std::string> writes_;
    int flushes_ = 0;
};

// Right for ASCII only, where the high byte is zero: "a" becomes the bytes 0x61 0x00.
std::string utf16le(const std::string& ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

TEST(ThreadBufferedOutputStream, WriteLineHandsOverOneWholeLine)
{
    SmartPtr<RecordingStream> inner(new RecordingStream);
    SmartPtr<ThreadBufferedOutputStream> stream(new ThreadBufferedOutputStream(inner));
    EXPECT_EQ(&stream->getEncoding(), &UTF16LEEncoding::instance());

    stream->writeLine(String("abc"));
    EXPECT_EQ(inner->writes(), std::vector<std::string>{utf16le("abc\n")});
    // writeLine flushes by itself, so one line gives one write and one flush.
    EXPECT_EQ(inner->flushes(), 1);

    // longer than any fixed buffer would be: still one write
    const std::string longLine(600, 'x');
    stream->writeLine(String(longLine.c_str()));
    ASSERT_EQ(inner->writes().size(), 2u);
    // 601 characters make 1202 bytes, far below overflowSize, so it is the flush that sends them
    // and not the limit.
    EXPECT_EQ(inner->writes()[1], utf16le(longLine + "\n"));
}

TEST(ThreadBufferedOutputStream, UnflushedTextStaysWithItsThread)
{
    SmartPtr<RecordingStream> inner(new RecordingStream);
    SmartPtr<ThreadBufferedOutputStream> stream(new ThreadBufferedOutputStream(inner));
    // writeText does not flush, so these bytes wait in the main thread's buffer while the other
    // thread's line goes out.
    stream->writeText("mine, not flushed");
    std::thread other([&] { stream->writeLine(String("other")); });
    other.join();
    EXPECT_EQ(inner->writes(), std::vector<std::string>{utf16le("other\n")});
    stream->flush();
    EXPECT_EQ(inner->writes().back(), utf16le("mine, not flushed"));
}

TEST(ThreadBufferedOutputStream, AThreadsBufferOverflowsAtItsLimit)
{
    SmartPtr<RecordingStream> inner(new RecordingStream);
    SmartPtr<ThreadBufferedOutputStream> stream(new ThreadBufferedOutputStream(inner));
    const std::string chunk(1000, 'y');
    std::uint64_t written = 0;
    // Stops at 65000 bytes, after 65 chunks, because one more would make 66000 and pass the limit
    // of 65536.
    while (written + chunk.size() < ThreadBufferedOutputStream::overflowSize) {
        stream->write(chunk.data(), chunk.size());
        written += chunk.size();
    }
    EXPECT_TRUE(inner->writes().empty());
    stream->write(chunk.data(), chunk.size());
    ASSERT_EQ(inner->writes().size(), 1u);
    // The chunk that crosses the limit goes out with the rest, in one write of 66000 bytes and
    // without a flush.
    EXPECT_EQ(inner->writes()[0].size(), written + chunk.size());
}

// Each pair of thread and line number gives a different text, so a lost or repeated line shows up
// in the comparisons.
std::string lineOf(int thread, int line)
{
    return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " with some text after it";
}

// Many threads print lines at once: every write the inner stream sees is exactly one whole line.
TEST(ThreadBufferedOutputStream, LinesFromManyThreadsNeverMix)
{
    SmartPtr<RecordingStream> inner(new RecordingStream);
    SmartPtr<ThreadBufferedOutputStream> stream(new ThreadBufferedOutputStream(inner));
    constexpr int threadCount = 8;
    constexpr int lineCount = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < lineCount; ++i)
                stream->writeLine(String(lineOf(t, i).c_str()));
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::set<std::string> expected;
    for (int t = 0; t < threadCount; ++t) {
        for (int i = 0; i < lineCount; ++i)
            expected.insert(utf16le(lineOf(t, i) + "\n"));
    }
    const std::vector<std::string> writes = inner->writes();
    // The set below would hide a line sent twice, so the count is compared first: 8 threads times
    // 300 lines give 2400 writes.
    EXPECT_EQ(writes.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(writes.begin(), writes.end()), expected);
}

// The same over the real console stream, into a file.
TEST(ThreadBufferedOutputStream, ConsoleLinesFromManyThreadsArriveWhole)
{
    std::FILE* file = std::tmpfile();
    SmartPtr<ThreadBufferedOutputStream> stream(
        new ThreadBufferedOutputStream(SmartPtr<OutputStream>(new StdOutputStream(file))));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
                stream->writeLine(String(lineOf(t, i).c_str()));
        });
    }
    for (auto& thread : threads)
        thread.join();

    // C streams need a flush or a reposition between writing and reading the same file.
    std::fflush(file);
    std::rewind(file);
    // A multiset, so that a line arriving twice does not pass for one.
    std::multiset<std::string> lines;
    // Longer than any expected line, so fgets returns each of them in one piece.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file))
        lines.insert(buffer);
    std::fclose(file);
    std::multiset<std::string> expected;
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 200; ++i)
            expected.insert(lineOf(t, i) + "\n");
    }
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace base::core
