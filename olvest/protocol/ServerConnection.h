#pragma once

#include "olvest/io/ObjectInput.h"
#include "olvest/io/ObjectOutput.h"

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace olvest::protocol {

// One object-protocol connection to the application's object service, after the service
// handshake: protocol objects are read from getInput and requests written to getOutput. The input
// belongs to the client's reader thread and the output to its writer thread; close may be called
// from any thread and makes a blocked read, and every later read or write, fail.
class ServerConnection : public base::core::Object
{
public:
    virtual io::ObjectInput& getInput() = 0;
    virtual io::ObjectOutput& getOutput() = 0;
    virtual void close() = 0;
    // Closes once the server has had what was written and flushed: sending ends (the server meets the end of
    // the stream after the last object) and what the server still sends is dropped until it
    // closes, within a time and byte limit. For the reader's thread, when the client gives up
    // while the server is still writing, whose writes would otherwise meet a reset connection and
    // lose the last objects sent to it. By default, close at once.
    virtual void closeAfterServer() { close(); }
    // Waits until the first byte of the next object has arrived, so that the end of the stream
    // met here is an orderly close between objects: false then, or the stream's own exception for
    // its end (ConnectionClosedException for a socket). A connection that cannot tell answers true
    // at once.
    virtual bool awaitInput() { return true; }
    // Builds the object input and output over two byte streams.
    virtual void attachStreams(const base::core::SmartPtr<base::core::InputStream>& input,
                               const base::core::SmartPtr<base::core::OutputStream>& output) = 0;
};

} // namespace olvest::protocol
