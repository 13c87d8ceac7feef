#pragma once

#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <atomic>

namespace pluginhost::testing {

// A fake plug-in with one input and two outputs that writes half its input to every output (a gain
// of 0.5, exact in floats) and counts its processing calls and the instances alive.
class HalvingInstance : public FakePluginInstance
{
public:
    HalvingInstance(PluginHost& host, std::int32_t instanceId, std::atomic<int>* alive = nullptr)
        : FakePluginInstance(host, instanceId), alive_(alive)
    {
        inputNames = {"In"};
        outputNames = {"L", "R"};
        if (alive_)
            ++*alive_;
    }
    ~HalvingInstance() override
    {
        if (alive_)
            --*alive_;
    }

    std::int32_t process(std::int32_t frames, bool, bool) override
    {
        ++processed;
        for (std::int32_t o = 0; o < outputChannelCount(); ++o)
            for (std::int32_t f = 0; f < frames; ++f)
                outputChannels()[o][f] = inputChannels()[0][f] * 0.5f;
        return active;
    }
    void startProcessing() override { ++started; }
    void stopProcessing() override { ++stopped; }

    int processed = 0, started = 0, stopped = 0;

private:
    std::atomic<int>* alive_;
};

} // namespace pluginhost::testing
