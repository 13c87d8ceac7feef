// A note lane's chain deleted on the model thread while another lane playing the same audio notes
// (a shared timeline) runs on the audio thread. Run under ThreadSanitizer.

#include "engine/core/sequencing/NoteLaneSequencerChain.h"

#include "engine/core/player/PlayerFixture.h"
#include "engine/core/sequencing/NoteSequencingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace engine {
namespace {

using testsupport::TestNoteClip;

constexpr std::int32_t rate = 48000;
constexpr std::int32_t block = 128;

// A lane playing `clip` from the transport's start.
struct Lane
{
    explicit Lane(TestNoteClip& clip) : chain({rate, block})
    {
        chain.connectInport(0, &input.port);
        transport.start();
        input.set({{0, 0, &clip, 0, false}});
    }
    void slice()
    {
        chain.process(transport.slice(block));
        input.set({});
    }

    testsupport::TestTransport transport{double(rate)};
    testsupport::ClipInput input;
    NoteLaneSequencerChain chain;
};

// Every short note of a looped clip plays one note source, so the staying lane's players link into
// and out of its list of readers at every note. The lane that goes lets go of its notes on the
// audio thread first, as a removed track does; its deletion on the model thread then touches
// nothing the audio thread changes.
TEST(NoteLaneThreads, AChainLetGoIsDeletedWhileAnotherLanePlaysTheSameNotes)
{
    testing::TempFolder folder("note-lane-threads");
    testing::LoadedFile file(testing::writeFile(folder / "dc.wav", 48000, 2, rate,
                                                [](std::int64_t, std::int32_t) { return 0.5f; }));
    testing::TestNote source;
    source.stream_ = file.stream;
    TestNoteClip clip(1, true);
    for (std::int32_t i = 0; i < 8; ++i)
        clip.add(i * 0.125, 0.1, 0).source = &source;
    clip.setLoop(0, 1);
    auto gone = std::make_unique<Lane>(clip);
    Lane staying(clip);
    for (std::int32_t i = 0; i < 25; ++i) { // into the second note
        gone->slice();
        staying.slice();
    }
    ASSERT_TRUE(source.isRead());

    std::atomic<int> stage{0};
    std::thread audio([&] {
        gone->chain.letNotesGo(); // the removal applied on the audio thread
        stage.store(1);
        // Plays on while the model thread deletes the chain, and a little after; yielding, so that
        // the deletion gets its turn on a loaded machine.
        std::int32_t after = 0;
        while (after < 50) {
            staying.slice();
            if (stage.load() == 2)
                ++after;
            std::this_thread::yield();
        }
    });
    while (stage.load() != 1)
        std::this_thread::yield();
    gone.reset();
    stage.store(2);
    audio.join();
    // The sanitizers are the judges: no race on the note's list of readers, nothing read after free.
}

} // namespace
} // namespace engine
