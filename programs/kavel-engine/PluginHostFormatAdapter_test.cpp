#include "programs/kavel-engine/PluginHostFormatAdapter.h"

#include "engine/mirror/testsupport/TestDocument.h"

#include <gtest/gtest.h>

namespace {

// A document started on the dummy device tells the program's plug-in host the device's rate and
// block size, which instances opened from then on take.
TEST(PluginHostFormatAdapter, AStartedDocumentWritesTheDummyDevicesFormatIntoTheHost)
{
    auto host = base::core::SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost());
    EXPECT_EQ(host->sampleRate(), 0);
    kvl::kavel_engine::PluginHostFormatAdapter format(*host);
    engine::testsupport::TestDocument document;
    kvl::mirror::KavelEngine engine(document, &format);
    engine.startWithoutDevice();
    EXPECT_EQ(host->sampleRate(), 44100);
    EXPECT_EQ(host->blockSize(), engine.deviceBlockSize());
    EXPECT_EQ(host->blockSize(), 256);
}

} // namespace
