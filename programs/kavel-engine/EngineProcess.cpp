#include "programs/kavel-engine/EngineProcess.h"

#include "programs/kavel-engine/ConfigurationClient.h"

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"

#include "engine/core/dsp/InstructionSetReport.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/memory/ProgramBlockPoolAllocated.h"
#include "engine/core/runtime/CrashDump.h"
#include "engine/core/runtime/MeterMemory.h"
#include "signal/dispatch/InstructionSet.h"

#include "base/core/ThreadPool.h"

#include "olvest/client/RemoteServerConnection.h"

#include "base/core/Exception.h"
#include "base/core/GenericThread.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

namespace kvl::kavel_engine {

using base::core::SmartPtr;
using base::core::String;

namespace {

std::int32_t decimalInt32(const std::string& text)
{
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        throw base::core::NumberFormatException(String::fromUtf8(text.c_str()));
    return value;
}

constexpr double objectManagerPeriodSeconds = 0.015;
constexpr std::int32_t objectManagerPriorityLevel = 1;

} // namespace

// The plug-in manager's view of the process: the current document's engine and object manager.
class EngineProcess::PluginEnvironment final : public mirror::PluginHostEnvironment
{
public:
    PluginEnvironment(DocumentClients& documents, const engine::EngineServices& services) noexcept
        : documents_(documents), services_(services)
    {
    }

    // The format the document's engine started with; the default one before.
    double sampleRate() const override
    {
        const EngineDocumentClient* client = documents_.current();
        auto* manager =
            client ? dynamic_cast<EngineDocumentObjectManager*>(client->getObjectManager()) : nullptr;
        return manager ? manager->engineContext().format().sampleRate : engine::ProcessingFormat{}.sampleRate;
    }
    std::int32_t mostWorkerThreads() const override
    {
        return mirror::mostPoolWorkers(services_.workerPool().threads());
    }
    // Worker threads run only while the engine processes on them.
    std::int32_t currentWorkerIndex() const override
    {
        return mirror::poolWorkerPipe(services_.workerPool().threads());
    }
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action) override
    {
        return documents_.queueAction(std::move(action));
    }

private:
    DocumentClients& documents_;
    const engine::EngineServices& services_;
};

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    if (arguments.size() > 0) {
        line.port = decimalInt32(arguments[0]);
        line.portGiven = true;
    }
    if (arguments.size() > 1)
        line.midiServiceId = decimalInt32(arguments[1]);
    if (arguments.size() > 2)
        line.host = String::fromUtf8(arguments[2].c_str());
    return line;
}

String EngineProcess::meterMemoryName()
{
    if (const char* name = std::getenv("TENVOL_METER_MEMORY"); name && *name)
        return String::fromUtf8(name);
    return engine::MeterMemory::defaultName;
}

EngineProcess::EngineProcess() = default;

EngineProcess::~EngineProcess()
{
    tearDown();
}

int EngineProcess::run(const std::vector<std::string>& arguments)
{
    engine::installCrashDump();
    simd::detectInstructionSet();
    try {
        engine::printInstructionSet();
        startUp(arguments);
        pluginHostLoopRan_ = true;
        pluginHost_->runMessageLoop();
        tearDown();
    } catch (const base::core::Exception& e) {
        base::core::StringBuilder line("Exception throw: ");
        line << e.getMessage();
        base::core::standardError->writeLine(line.toString());
        return 1;
    } catch (const base::core::AssertionFailedException& e) {
        base::core::StringBuilder line("Assertion failed: ");
        line << e.getMessage();
        base::core::standardError->writeLine(line.toString());
        return 1;
    }
    return exitCode_.load();
}

void EngineProcess::startUp(const std::vector<std::string>& arguments)
{
    commandLine_ = parseCommandLine(arguments);
    // Made now, not at the first synchronous call: the report of a document that ran out of
    // memory is one, and must not need megabytes then.
    engine::ProgramBlockPoolAllocated::makePools();
    services_.meterMemory().open(meterMemoryName());
    connectMidiService();
    midi_ = std::make_unique<engine::MidiProvider>(midiSocket_, base::core::MidiSystem::openDefault(),
                                                   services_.blockPools());
    midi_->start();

    {
        // The engine's read-only tables (interpolation, fades, bends) are built beside the modules'
        // registration instead of on the model thread when the first document's engine is made.
        // Refused, the engine builds them then, as it does in any other program.
        base::core::GenericThread tables(
            "Engine tables", base::core::Thread::normalPriorityLevel,
            [](void*) { engine::buildInterpolationTables(); }, nullptr);
        const bool building = tables.tryStart();
        model_ = SmartPtr<olvest::core::Model>(new olvest::core::Model());
        base::core::standardOutput->writeLine("Registering modules...");
        engine_configuration::KavelEngineConfigurationModule::install(model_.get());
        core::KavelCoreModule::install(model_.get());
        common_atoms::KavelCommonAtomsModule::install(model_.get());
        if (building)
            tables.join();
    }

    base::core::StringBuilder connecting("Connecting to server ");
    connecting << commandLine_.host << ":" << String::fromUtf8(std::to_string(commandLine_.port).c_str());
    base::core::standardOutput->writeLine(connecting.toString());

    sampleWriter_ = std::make_unique<engine::SampleWriter>();
    sampleWriter_->start();
    mediaManager_ = std::make_unique<engine::MediaManager>();
    mediaManager_->setQueueRunning(true);

    // The host belongs to this (the main) thread; it exists before any document can ask for it.
    pluginHost_ = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost());
    pluginHostFormat_ = std::make_unique<PluginHostFormatAdapter>(*pluginHost_);
    pluginEnvironment_ = std::make_unique<PluginEnvironment>(documents_, services_);
    pluginManager_ = std::make_unique<mirror::PluginManager>(*pluginEnvironment_, pluginHost_,
                                                             mirror::hostProgramProxies());
    if (const char* late = std::getenv("TENVOL_TEST_LATE_SLICES_AFTER_LOAD"); late && *late == '1')
        pluginManager_->setLateSlicesAfterLoad(true);

    objectManagerThread_ =
        std::make_unique<olvest::core::EventDrivenThread>("Object Manager", objectManagerPriorityLevel);
    objectManagerThread_->setTickPeriod(objectManagerPeriodSeconds);
    // First on the model thread: the records it makes for the engine come from the engine's pools.
    struct BindBlockPools final : olvest::core::Runnable
    {
        explicit BindBlockPools(engine::BlockPools& pools) : pools(pools) {}
        void run() override { engine::BlockPools::bindToThisThread(&pools); }
        engine::BlockPools& pools;
    };
    objectManagerThread_->post(std::make_unique<BindBlockPools>(services_.blockPools()));
    createConfigurationClient();
    objectManagerThread_->start();
}

void EngineProcess::connectMidiService()
{
    try {
        midiSocket_ = base::core::Socket::connect(commandLine_.host, commandLine_.port);
    } catch (const base::core::IOException&) {
        if (commandLine_.portGiven)
            throw;
        // The application listens on the second port when the first was taken.
        commandLine_.port = 1235;
        midiSocket_ = base::core::Socket::connect(commandLine_.host, commandLine_.port);
    }
    if (commandLine_.midiServiceId != -1)
        midiSocket_->registerConnection(commandLine_.midiServiceId);
    else
        midiSocket_->registerService("ControlSurfaceService", "ControlSurfaceService");
}

void EngineProcess::createConfigurationClient()
{
    SmartPtr<base::core::Socket> socket = base::core::Socket::connect(commandLine_.host, commandLine_.port);
    socket->registerService("olvest/kavel_engine_configuration.engine_configuration", "engine_configuration");
    configurationConnection_ = olvest::client::RemoteServerConnection::create(socket);
    configurationClient_ = SmartPtr<EngineConfigurationClient>(
        new EngineConfigurationClient(configurationConnection_, model_, *this));
    configurationClient_->start();
}

bool EngineProcess::configurationConnectionBroken() const noexcept
{
    return configurationConnection_ && configurationConnection_->isClosed();
}

bool EngineProcess::isEngineRunning() const
{
    return documents_.isEngineRunning();
}

void EngineProcess::setMediaQueueRunning(bool running)
{
    if (mediaManager_)
        mediaManager_->setQueueRunning(running);
}

base::core::Semaphore* EngineProcess::mediaQueueWake()
{
    return mediaManager_ ? &mediaManager_->wakeSemaphore() : nullptr;
}

void EngineProcess::connectionLost(int exitCode)
{
    // The first cause of the end stays: the configuration connection closing after a document
    // connection that broke the protocol does not make the end an orderly one.
    int orderly = 0;
    exitCode_.compare_exchange_strong(orderly, exitCode);
    shutdown();
}

void EngineProcess::shutdown()
{
    documents_.stop();
    if (sampleWriter_)
        sampleWriter_->stop();
    if (mediaManager_)
        mediaManager_->shutdown();
    // Off the loop's thread, quit waits until the loop has ended; a second stop (both connections
    // breaking) must not wait for a loop that has already returned.
    if (pluginHost_ && !pluginHostQuit_.exchange(true))
        pluginHost_->quit();
}

void EngineProcess::requestExit(int code)
{
    exitCode_ = code;
}

void EngineProcess::tearDown()
{
    // A start that failed before the loop ran: a stop waiting in quit on the "Object Manager"
    // thread must not wait for a loop that never comes.
    if (pluginHost_ && !pluginHostLoopRan_) {
        pluginHostLoopRan_ = true;
        pluginHost_->messageQueue().loopEnded();
    }
    documents_.stop();
    if (configurationClient_) {
        configurationClient_->stop();
        configurationClient_->joinThreads();
        configurationClient_ = nullptr;
    }
    // Every plug-in host process ends with the configuration client.
    if (pluginManager_)
        pluginManager_->shutdownProxy();
    if (objectManagerThread_) {
        objectManagerThread_->quit();
        objectManagerThread_.reset();
    }
    model_ = nullptr;
    if (sampleWriter_) {
        sampleWriter_->stop();
        sampleWriter_.reset();
    }
    mediaManager_.reset();
    midi_.reset(); // shuts the socket down and waits for the MIDI threads
    midiSocket_ = nullptr;
    pluginHostFormat_.reset();
    pluginManager_.reset();
    pluginEnvironment_.reset();
    pluginHost_ = nullptr;
}

} // namespace kvl::kavel_engine
