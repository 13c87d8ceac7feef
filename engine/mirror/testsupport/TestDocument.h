#pragma once
// The mirror's test document: hands the engine a recording root node and counts what the engine
// told it.

#include "engine/core/testsupport/EngineTestSupport.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/KavelEngine.h"

#include <cstdint>

namespace engine::testsupport {

class TestDocument final : public kvl::mirror::EngineDocument
{
public:
    EngineNode* getOrCreateEngineNode() override
    {
        if (!node)
            node = new RecordingRoot;
        return node;
    }
    void setRunningWithoutDevice() override { withoutDevice = true; }
    double transportPosition() override { return 0; }
    void setOverloadCountdown(std::int32_t updates) override { overloadCountdown = updates; }
    void deviceStoppedResponding() override { ++stoppedResponding; }
    void runDeferredCallbacks() override { ++deferredRuns; }
    kvl::mirror::EngineContext& engineContext() override { return context; }

    RecordingRoot* root() { return static_cast<RecordingRoot*>(getOrCreateEngineNode()); }

    kvl::mirror::EngineContext context;
    RecordingRoot* node = nullptr; // owned by the engine once installed
    bool withoutDevice = false;
    std::int32_t overloadCountdown = 0;
    int stoppedResponding = 0;
    int deferredRuns = 0;
};

} // namespace engine::testsupport
