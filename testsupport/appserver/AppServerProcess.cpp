/*
 * Runs a server program as a child process and talks to it over local sockets. The constructor
 * writes the document into a folder of its own, launches the program and polls a port file there,
 * then opens the control connection on the port it read. A command is one string written and one
 * string read on the same connection, so each connection carries one exchange at a time. Quitting
 * or killing drops the control connections, after which commands throw. The destructor quits if
 * that is still to be done, ends the process and then removes the folder.
 */
#include "testsupport/appserver/AppServerProcess.h"

#include "base/core/Exception.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace testsupport {

using base::core::SmartPtr;
using base::core::String;

namespace {

// The process id keeps concurrent test processes apart and the counter keeps objects within one
// process apart: the second call in process 4711 gives a name ending in "-4711-1".
std::string uniqueFolder()
{
    static std::atomic<int> counter{0};
    const auto folder = std::filesystem::temp_directory_path() /
                        ("tenvol-appserver-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder);
    return folder.string();
}

} // namespace

AppServerProcess::AppServerProcess(const std::string& program, const std::string& module,
                                   const std::string& document,
                                   const std::vector<std::string>& extraArguments)
    : folder_(uniqueFolder()), child_(new base::core::ChildProcess())
{
    const std::string documentPath = folder_ + "/document.txt";
    const std::string portPath = folder_ + "/port";
    std::ofstream(documentPath) << document;
    std::vector<String> arguments = {
        String(program.c_str()),      "--module",
        String(module.c_str()),       module == "kavel" ? "--configuration" : "--document",
        String(documentPath.c_str()), "--port-file",
        String(portPath.c_str())};
    for (const std::string& argument : extraArguments)
        arguments.emplace_back(argument.c_str());
    child_->launch(arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (port_ == 0) {
        std::ifstream portFile(portPath);
        // The file may not exist yet or may still be empty, so it is opened anew each round. A
        // failed read can leave a nonzero value (the maximum, for a number too large), hence the
        // reset to 0 that keeps the loop going.
        if (!(portFile >> port_) || port_ == 0) {
            port_ = 0;
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the application server did not start: " + program);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    control_ = base::core::Socket::connectLocal(port_);
    control_->registerService("control", "control");
}

AppServerProcess::~AppServerProcess()
{
    try {
        if (control_)
            quit();
    } catch (const base::core::Exception&) {
        // The server has gone already; ending the process below is all that is left.
    }
    // Still set when quit threw, since quit clears it only after the answer has come.
    control_.reset();
    child_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

namespace {

void post(base::core::Socket& control, const std::string& line)
{
    control.getOutputStream()->writeString(String::fromUtf8(line.c_str()));
    // Were the line left in a buffer, both ends would wait for each other.
    control.getOutputStream()->flush();
}

std::string answerOf(base::core::Socket& control)
{
    return control.getInputStream()->readString().toUtf8();
}

std::string ask(base::core::Socket& control, const std::string& line)
{
    post(control, line);
    return answerOf(control);
}

} // namespace

std::string AppServerProcess::command(const std::string& line)
{
    if (!control_)
        throw base::core::IOException("The application server has quit");
    return ask(*control_, line);
}

base::core::Socket& AppServerProcess::serviceControl(const std::string& service)
{
    if (!control_)
        throw base::core::IOException("The application server has quit");
    // Creates a null entry on first use. A connect that throws leaves it null, so the next call
    // tries again.
    SmartPtr<base::core::Socket>& control = serviceControls_[service];
    if (!control) {
        const std::string name = "control:" + service;
        control = base::core::Socket::connectLocal(port_);
        control->registerService(String::fromUtf8(name.c_str()), String::fromUtf8(name.c_str()));
    }
    return *control;
}

std::string AppServerProcess::serviceCommand(const std::string& service, const std::string& line)
{
    return ask(serviceControl(service), line);
}

void AppServerProcess::postServiceCommand(const std::string& service, const std::string& line)
{
    post(serviceControl(service), line);
}

std::string AppServerProcess::serviceAnswer(const std::string& service)
{
    return answerOf(serviceControl(service));
}

SmartPtr<base::core::Socket> AppServerProcess::connect()
{
    // The caller alone holds this connection; quit and kill do not close it.
    SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(port_);
    socket->registerService("olvest/document", "document");
    return socket;
}

void AppServerProcess::kill()
{
    serviceControls_.clear();
    control_.reset();
    child_.reset(); // SIGKILL, then reaped
}

std::string AppServerProcess::quit()
{
    // Asked first, because command needs control_.
    const std::string answer = command("quit");
    serviceControls_.clear();
    control_.reset();
    return answer;
}

} // namespace testsupport
