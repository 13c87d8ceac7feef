#pragma once
// The engine program as a child process for the end-to-end tests: started with its arguments and
// a meter memory name of its own, its standard output and error collected in files, waited for
// with a time limit, killed if it is still running when the object goes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvl::kavel_engine::testsupport {

class EngineRun
{
public:
    // Starts program with arguments in folder (its current folder, where its output files go);
    // TENVOL_METER_MEMORY is meterMemory when it is not empty. A non-zero addressSpaceBytes limits
    // the program's address space (RLIMIT_AS): an allocation past it fails.
    EngineRun(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& meterMemory, const std::string& folder, std::uint64_t addressSpaceBytes = 0);
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // The exit code once the process has ended within limitMillis (128 + the signal when a signal
    // ended it); nothing when it still runs.
    std::optional<int> wait(std::int64_t limitMillis);
    std::string standardOutput() const;
    std::string standardError() const;
    int pid() const noexcept { return pid_; }
    // Waits up to limitMillis until the standard output holds text.
    bool waitForOutput(const std::string& text, std::int64_t limitMillis) const;

private:
    int pid_ = -1;
    std::optional<int> status_;
    std::string outPath_;
    std::string errPath_;
};

// What /dev/shm holds that names process pid as its owner.
std::vector<std::string> sharedObjectsOf(int pid);

} // namespace kvl::kavel_engine::testsupport
