#include "engine/core/runtime/MidiProvider.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"

namespace engine {

namespace {
constexpr std::int32_t midiPriorityLevel = 1;
}

MidiProvider::MidiProvider(const base::core::SmartPtr<base::core::Socket>& socket)
    : socket_(socket),
      client_(std::make_unique<base::core::GenericThread>("MIDI Client", midiPriorityLevel, &runClient, this))
{
}

MidiProvider::~MidiProvider()
{
    socket_->shutdownReceiving();
    socket_->shutdownSending();
    client_.reset(); // joins
}

void MidiProvider::start()
{
    running_ = true;
    client_->start();
}

void MidiProvider::runClient(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    base::core::GenericThread reader("MIDI Server Reader", midiPriorityLevel, &runReader, self);
    base::core::GenericThread sender("Midi Sender Thread", midiPriorityLevel, &runSender, self);
    reader.start();
    sender.start();
    while (self->running_.load())
        self->clientSemaphore_.acquire();
    self->senderSemaphore_.release();
    reader.join();
    sender.join();
}

void MidiProvider::runReader(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    std::uint8_t buffer[1024];
    try {
        for (;;) {
            const std::uint64_t got = self->socket_->getInputStream()->read(buffer, sizeof buffer);
            if (got == 0)
                break;
            self->bytesRead_ += static_cast<std::int64_t>(got);
        }
    } catch (const base::core::Exception&) {
        // The connection went: the session ends.
    }
    self->running_ = false;
    self->clientSemaphore_.release();
    self->senderSemaphore_.release();
}

void MidiProvider::runSender(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    while (self->running_.load())
        self->senderSemaphore_.acquire();
}

} // namespace engine
