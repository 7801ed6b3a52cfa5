// A helper program run by a test fixture (a server, a proxy): started with posix_spawn, its
// output sent to a log file, ended with SIGTERM (then SIGKILL) when the object goes. Also the
// small network helpers the fixtures share.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
  public:
    // Starts argv[0] (searched in PATH) with stdout and stderr appended to logFile (when not
    // empty; otherwise they are discarded). Throws std::runtime_error when it cannot start.
    ChildProcess(const std::vector<std::string>& argv, const std::string& logFile);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return FPid; }
    // Waits for the program to end; its exit status (-1 when killed by a signal).
    int Wait();
    // True while the program has not exited.
    bool Running();
    // Sends signal (SIGTERM by default), gives the program up to 3 s to end, then SIGKILL;
    // idempotent.
    void Stop(int signal = 15);

  private:
    pid_t FPid = -1;
    bool FReaped = false;
    int FExitStatus = -1;
};

// Runs a program to its end (output as for ChildProcess); its exit status.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// Waits until something accepts connections on 127.0.0.1:port; false after the time-out or
// as soon as child (when given) has exited.
bool WaitForLoopbackPort(int port, std::chrono::milliseconds timeout,
                         ChildProcess* child = nullptr);

// The file's whole content (empty when unreadable); for error messages from server logs.
std::string LogText(const std::string& path);

}  // namespace testsupport
