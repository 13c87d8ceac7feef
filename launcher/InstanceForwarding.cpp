// A second start hands its command line to the running instance over its "remote-command"
// service and ends.
#include "launcher/Launcher.h"

#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/Socket.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8Encoding.h"

namespace launcher {

using base::core::IOException;
using base::core::OutputStream;
using base::core::String;

// Reads the port as four bytes, highest first: 00 00 1F 90 gives 0x1F * 256 + 0x90 = 7936 + 144 =
// 8080. A file with fewer than four bytes fails in readFully, and bytes after the fourth are not
// looked at. The caller handles both a failed read and a bad value as an IOException.
std::int32_t readServerPort(const String& settingsFolder)
{
    const String path = base::core::appendPath(settingsFolder, String("server-port"));
    base::core::SmartPtr<base::core::InputStream> in =
        base::core::LocalFileSystem::instance().openForReading(path);
    std::uint8_t bytes[4];
    in->readFully(bytes, sizeof bytes);
    in->close();
    // The bytes are widened to unsigned first, because shifting a byte of 0x80 or more by 24 would
    // not fit a signed int. Such a value turns negative here and the range check below refuses it.
    const std::int32_t port = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) << 24 |
                                                        static_cast<std::uint32_t>(bytes[1]) << 16 |
                                                        static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3]);
    if (port < 1 || port > 65535)
        throw IOException(String("The port file holds no TCP port"));
    return port;
}

namespace {

// The running application has a working folder of its own: a relative path that names a file or
// folder from here is sent with this folder in front. Anything else goes as it was typed.
String pathToSend(const String& argument)
{
    // The empty test has to come first, since argument[0] needs a character to read.
    if (argument.isEmpty() || argument[0] == '/')
        return argument;
    const base::core::LocalFileSystem& files = base::core::LocalFileSystem::instance();
    const String portable = base::core::FileSystem::fromNativePath(argument);
    return files.exists(portable) ? files.toNativePath(portable) : argument;
}

} // namespace

void sendOpenCommands(OutputStream& stream, int argc, char** argv)
{
    try {
        for (int i = 1; i < argc; ++i) {
            // The whole line is built before its first character is written, so a failure while
            // converting the argument leaves no part of that line on the stream. The exception
            // also ends the loop: later arguments are not sent, and one dialog covers them.
            base::core::StringBuilder line("open ");
            line << pathToSend(String::fromUtf8(argv[i]));
            const String text = line.toString();
            // Encodes through the stream's own encoding, so the caller must have set it before
            // this call.
            for (std::int64_t c = 0; c < text.length(); ++c)
                stream.getEncoding().encode(text[c], stream);
            stream.flush();
            stream.writeCharacter(10);
            stream.flush();
            stream.flush();
        }
    } catch (const IOException&) {
        showFatalError(String("Error asking Tenvol Studio to open file"), false);
    }
}

void sendBringToFront(OutputStream& stream)
{
    try {
        stream.writeText("bring-to-front");
        stream.writeCharacter(10);
        stream.flush();
        stream.flush();
        stream.flush();
    } catch (const IOException&) {
        showFatalError(String("Error asking Tenvol Studio to bring it's window to the front"), false);
    }
}

// Works in stages: read the port, connect and register, then send. A failure in the first two
// shows its dialog and returns before anything is sent; the senders report their own failures, so
// closing still follows.
void forwardToRunningInstance(const String& settingsFolder, int argc, char** argv)
{
    std::int32_t port = 0;
    try {
        port = readServerPort(settingsFolder);
    } catch (const IOException&) {
        showFatalError(String("Could not determine port that server is running on"), false);
        return;
    }
    base::core::SmartPtr<base::core::Socket> socket;
    try {
        socket = base::core::Socket::connectLocal(port);
        socket->registerService(String("remote-command"), String("remote-command"));
    } catch (const IOException&) {
        showFatalError(String("Could not open socket to existing application"), false);
        return;
    }
    OutputStream& out = *socket->getOutputStream();
    out.setEncoding(&base::core::UTF8Encoding::instance());
    // argc counts the program name, so 1 means there is nothing to open. Arguments are not
    // filtered here: the caller must already have taken out options such as "--debug 5005", or
    // they would go out as paths.
    if (argc == 1)
        sendBringToFront(out);
    else
        sendOpenCommands(out, argc, argv);
    try {
        out.close();
    } catch (const IOException&) {
        // Whatever could not go out has been reported by the sender.
    }
    socket->shutdownReceiving();
    socket->shutdownSending();
}

} // namespace launcher
