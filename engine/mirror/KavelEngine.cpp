#include "engine/mirror/KavelEngine.h"

#include "base/core/Exception.h"
#include "engine/core/graph/EngineNode.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <algorithm>
#include <string>

namespace kvl::mirror {

namespace {

constexpr std::int32_t minSliceFrames = 32;
constexpr std::int32_t maxSliceFrames = 1024;
constexpr std::int32_t maxSlicesPerBlock = 15;
// 15 ms in single precision, as the cadence has always been computed: 661 frames at 44100 Hz, 719
// (not 720) at 48000 Hz.
constexpr double meterPeriodSeconds = double(0.015f);

} // namespace

KavelEngine::KavelEngine(EngineDocument& document, PluginHostFormat* pluginHost)
    : engine::Engine(&document.engineContext().services()),
      queue_(std::make_unique<EngineCommandQueue>(&services().blockPools())), document_(document),
      pluginHost_(pluginHost)
{
    queue_->beginBatch();
    document_.engineContext().attach(queue_.get(), this);
}

KavelEngine::~KavelEngine()
{
    // The device thread calls this object's overrides: it must be gone before they are.
    stopDevice();
    // The nodes of components removed but never handed back that no node list owns (a device's)
    // are collected as the queue goes, and deleted after the node tree.
    const EngineObjectNode::OrphanCollector orphans;
    document_.engineContext().detach(queue_.get());
    queue_.reset();
    setTransportSync(nullptr);
    setRoot(nullptr);
}

void KavelEngine::installRoot(engine::EngineNode* node)
{
    // Not reachable from the device yet: its modules' run orders are built and installed here.
    if (auto* module = dynamic_cast<ModuleNode*>(node); module && root() != node)
        module->installRunOrders();
    // A device that follows its own transport reaches the document's transport through the
    // engine; it is pointed at the new root's before the old root goes.
    auto* document = dynamic_cast<KavelDocumentNode*>(node);
    setTransportSync(document ? document->transport() : nullptr);
    setRoot(node);
}

void KavelEngine::deviceLost()
{
    queue_->setApplyAtOnce();
}

engine::ProcessingFormat KavelEngine::processingFormat() const
{
    // No slice is longer than the device block, nor than the longest slice an offline render runs.
    const std::int32_t block = deviceBlockSize();
    return {std::int32_t(device()->sampleRate()),
            block > 0 ? std::min(block, maxOfflineSliceFrames) : maxOfflineSliceFrames};
}

void KavelEngine::installDocumentRoot()
{
    document_.engineContext().setFormat(processingFormat());
    installRoot(document_.getOrCreateEngineNode());
    document_.runDeferredCallbacks();
}

void KavelEngine::start()
{
    Engine::start();
    // The plug-ins are told the most frames a slice brings, not the device's block.
    if (pluginHost_)
        pluginHost_->setProcessingFormat(std::int32_t(device()->sampleRate()), processingFormat().blockSize);
    installDocumentRoot();
}

void KavelEngine::startWithoutDevice(double pluginHostRate)
{
    Engine::startWithoutDevice();
    if (pluginHost_)
        pluginHost_->setProcessingFormat(std::int32_t(pluginHostRate), processingFormat().blockSize);
    document_.engineContext().setFormat(processingFormat());
    engine::EngineNode* node = document_.getOrCreateEngineNode();
    document_.setRunningWithoutDevice();
    installRoot(node);
    document_.runDeferredCallbacks();
}

std::int32_t KavelEngine::sliceSize(std::int32_t deviceFrames)
{
    for (std::int32_t i = 1; i <= maxSlicesPerBlock; ++i) {
        const std::int32_t slice = deviceFrames / i;
        if (slice >= minSliceFrames && slice <= maxSliceFrames && deviceFrames % i == 0)
            return slice;
    }
    throw base::core::IOException(base::core::String::fromUtf8(
        ("Could not find a suitable internal buffer size for buffer size: " + std::to_string(deviceFrames))
            .c_str()));
}

void KavelEngine::sliceTiming()
{
    Engine::sliceTiming();
    engine::BlockContext& context = blockContext();
    context.meterUpdate = meterCountdown_ <= 0 && state() != renderingOffline;
    if (meterCountdown_ <= 0)
        meterCountdown_ += std::int32_t(context.sampleRate * meterPeriodSeconds);
    context.sliceCounter += 1;
    // The previous slice's frames: the slice's own are stored after the timing.
    meterCountdown_ -= context.frames;
}

void KavelEngine::checkDeviceAlive()
{
    if (!isRunningFlagSet())
        return;
    const std::int64_t now = clock().millis();
    if (lastSliceTime_.load(std::memory_order_relaxed) + silenceMillis >= now)
        return;
    const std::int64_t doubtSince = confirmationTime_.load(std::memory_order_relaxed);
    if (doubtSince == 0) {
        confirmationTime_.store(now, std::memory_order_relaxed);
        return;
    }
    if (now - doubtSince < confirmMillis)
        return;
    if (device() && device()->isAlive()) {
        lastSliceTime_.store(now, std::memory_order_relaxed);
        confirmationTime_.store(0, std::memory_order_relaxed);
        return;
    }
    setState(idle);
    setRunningFlag(false);
    document_.deviceStoppedResponding();
}

} // namespace kvl::mirror
