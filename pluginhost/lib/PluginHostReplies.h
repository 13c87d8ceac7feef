/*
 * Carries the answers a plug-in host sends back to the engine side. A reply with a body is built
 * from a live instance by fromInstance, put on the stream by write, and rebuilt by the static read
 * that the waiting request picks in its readReply. Neither the type nor any field tag is part of a
 * body, so read has to take the fields in exactly the order write gives them. Preset replies have
 * no body and are put together on the engine side from the request that was sent.
 */
#pragma once

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginInstanceState.h"

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace pluginhost {

class PluginInstance;

// The answer to one request, built on the host thread by the executing request. The type is not
// written: the receiver knows which reply its request expects (PluginHostRequest::readReply).
class PluginHostReply : public base::core::Object
{
public:
    // These numbers are separate from PluginHostRequest::Type and must not be cast from one to the
    // other: loading a preset is 2 here but 5 as a request, and defineIo answers the request
    // updateIo, which is 4.
    enum Type : std::int32_t {
        createPluginInstance = 0,
        savePreset = 1,
        loadPreset = 2,
        defineIo = 3,
    };

    explicit PluginHostReply(std::int32_t instanceId) noexcept : instanceId_(instanceId) {}

    virtual Type getReplyType() const noexcept = 0;
    // The reply's body.
    virtual void write(base::core::OutputStream& out) const = 0;

    std::int32_t instanceId() const noexcept { return instanceId_; }

private:
    std::int32_t instanceId_;
};

// A new instance's description.
class CreatePluginInstanceReply final : public PluginHostReply
{
public:
    // The state reference is taken by value and moved in, so the caller's argument is used up if
    // it was moved. The audio context is no parameter; it stays unset until setAudioContext.
    CreatePluginInstanceReply(std::int32_t instanceId, bool hasEditor, std::int32_t inputCount,
                              std::int32_t outputCount, std::int32_t latency,
                              base::core::SmartPtr<PluginInstanceState> state) noexcept
        : PluginHostReply(instanceId), hasEditor_(hasEditor), inputCount_(inputCount),
          outputCount_(outputCount), latency_(latency), state_(std::move(state))
    {
    }

    // Host thread.
    static base::core::SmartPtr<CreatePluginInstanceReply> fromInstance(PluginInstance& instance);
    // Reached through CreatePluginInstanceRequest::readReply. The result has no audio context,
    // because write leaves it out.
    static base::core::SmartPtr<CreatePluginInstanceReply> read(base::core::InputStream& in);
    Type getReplyType() const noexcept override { return createPluginInstance; }
    // Instance id, input count, output count, latency, has editor, state.
    void write(base::core::OutputStream& out) const override;

    bool hasEditor() const noexcept { return hasEditor_; }
    std::int32_t inputCount() const noexcept { return inputCount_; }
    std::int32_t outputCount() const noexcept { return outputCount_; }
    std::int32_t latency() const noexcept { return latency_; }
    const base::core::SmartPtr<PluginInstanceState>& state() const noexcept { return state_; }
    // Engine side only; never written.
    const base::core::SmartPtr<PluginAudioContext>& audioContext() const noexcept { return audioContext_; }
    // Attaches the context after read has rebuilt the reply, as the stream cannot supply it.
    void setAudioContext(base::core::SmartPtr<PluginAudioContext> context)
    {
        audioContext_ = std::move(context);
    }

private:
    bool hasEditor_;
    std::int32_t inputCount_;
    std::int32_t outputCount_;
    std::int32_t latency_;
    base::core::SmartPtr<PluginAudioContext> audioContext_;
    base::core::SmartPtr<PluginInstanceState> state_;
};

// An instance's channel layout on demand.
class DefineIoReply final : public PluginHostReply
{
public:
    // Same fields as the creation reply but without the editor flag, so the two bodies cannot be
    // read in place of each other.
    DefineIoReply(std::int32_t instanceId, std::int32_t inputCount, std::int32_t outputCount,
                  std::int32_t latency, base::core::SmartPtr<PluginInstanceState> state) noexcept
        : PluginHostReply(instanceId), inputCount_(inputCount), outputCount_(outputCount), latency_(latency),
          state_(std::move(state))
    {
    }

    static base::core::SmartPtr<DefineIoReply> fromInstance(PluginInstance& instance);
    static base::core::SmartPtr<DefineIoReply> read(base::core::InputStream& in);
    Type getReplyType() const noexcept override { return defineIo; }
    // Instance id, input count, output count, latency, state.
    void write(base::core::OutputStream& out) const override;

    std::int32_t inputCount() const noexcept { return inputCount_; }
    std::int32_t outputCount() const noexcept { return outputCount_; }
    std::int32_t latency() const noexcept { return latency_; }
    const base::core::SmartPtr<PluginInstanceState>& state() const noexcept { return state_; }

private:
    std::int32_t inputCount_;
    std::int32_t outputCount_;
    std::int32_t latency_;
    base::core::SmartPtr<PluginInstanceState> state_;
};

// A preset was loaded or saved; no body: the engine side builds it from its own request.
template <PluginHostReply::Type type> class PresetReply final : public PluginHostReply
{
public:
    // Built twice for one exchange: by PresetRequest::executeOnInstance to be sent, and by
    // PresetRequest::readReply on the receiving side, each time with the path of the request at
    // hand.
    PresetReply(std::int32_t instanceId, base::core::String path) noexcept
        : PluginHostReply(instanceId), path_(std::move(path))
    {
    }
    Type getReplyType() const noexcept override { return type; }
    // Must stay in step with PresetRequest::readReply, which reads nothing. A byte written here
    // would be left on the stream and taken for the start of whatever follows.
    void write(base::core::OutputStream&) const override {}
    const base::core::String& presetPath() const noexcept { return path_; }

private:
    base::core::String path_;
};

using SavePresetReply = PresetReply<PluginHostReply::savePreset>;
using LoadPresetReply = PresetReply<PluginHostReply::loadPreset>;

} // namespace pluginhost
