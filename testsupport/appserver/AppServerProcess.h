#pragma once

#include "base/core/ChildProcess.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/String.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The stand-in application server (tenvol-appserver) as a separate process, for end-to-end tests
// and benchmarks: started with a document, driven through its control connection (see
// ApplicationServer::command), and told to quit when this object goes, which removes what it
// created in the system before the process is ended.
class AppServerProcess
{
public:
    // Starts program with the document text (JSON-like, of module "test" or "studio"; for
    // "kavel" the engine configuration) and the extra arguments, and waits up to three minutes for it
    // to listen (a large document takes a while to read). std::runtime_error when it does not.
    AppServerProcess(const std::string& program, const std::string& module, const std::string& document,
                     const std::vector<std::string>& extraArguments = {});
    ~AppServerProcess();
    AppServerProcess(const AppServerProcess&) = delete;
    AppServerProcess& operator=(const AppServerProcess&) = delete;

    std::int32_t port() const noexcept { return port_; }
    // One control command and its answer.
    std::string command(const std::string& line);
    // One command to the control of one service of a "kavel" server ("engine_configuration" or a
    // document's id) and its answer.
    std::string serviceCommand(const std::string& service, const std::string& line);
    // serviceCommand in two halves, so that the caller works while the server handles the command:
    // postServiceCommand sends it, serviceAnswer waits for its answer. Each post is followed by its
    // answer before the next command to that service.
    void postServiceCommand(const std::string& service, const std::string& line);
    std::string serviceAnswer(const std::string& service);
    // A folder of the server's own, removed with it: the place for further documents.
    const std::string& folder() const noexcept { return folder_; }
    // A new connection to the server's object service, the service handshake made.
    base::core::SmartPtr<base::core::Socket> connect();
    // Quits the server; "bye" once it has cleaned up. Later commands fail.
    std::string quit();
    // Ends the process at once with SIGKILL, as a crash would: it cleans nothing up. Later
    // commands fail.
    void kill();

private:
    std::string folder_;
    std::int32_t port_ = 0;
    base::core::SmartPtr<base::core::ChildProcess> child_;
    base::core::SmartPtr<base::core::Socket> control_;
    base::core::Socket& serviceControl(const std::string& service);

    std::map<std::string, base::core::SmartPtr<base::core::Socket>> serviceControls_;
};

} // namespace testsupport
