// Helper programs and loopback ports for the test fixtures (see ChildProcess.h).
#include "ChildProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test's own environment, passed on unchanged to each child.
extern char** environ;

namespace testsupport {

// Starts argv[0], searched along PATH, with standard input from /dev/null and standard output and
// error both appended to logFile, or sent to /dev/null when logFile is empty; a failed start
// throws runtime_error with the error text.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& logFile) {
    std::vector<char*> args;
    // posix_spawnp takes non-const char pointers; the strings belong to the caller's argv and stay
    // alive for the call.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    // The argument list must end with a null pointer.
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = logFile.empty() ? "/dev/null" : logFile;
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Runs after descriptor 1 is opened, so standard error is a copy of the log file descriptor.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);

    // The child starts with default signal handling and an empty mask, whatever the test set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Resets every signal, including ignored ones, to its default action in the child.
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const int rc = posix_spawnp(&FPid, args[0], &actions, &attributes, args.data(), environ);
    // Both objects are destroyed before a possible throw, so neither is left behind on failure.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
}

// Stopping in the destructor means no child outlives its object unless it was already reaped.
ChildProcess::~ChildProcess() {
    Stop();
}

// Polls without blocking; after the first successful reap the exit status is cached and later
// calls return false at once. A child killed by a signal gets status -1.
bool ChildProcess::Running() {
    if (FReaped) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FReaped = true;
        FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return !FReaped;
}

// Blocks until the child exits, retrying when a signal interrupts the wait; a second call returns
// the cached status.
int ChildProcess::Wait() {
    if (FReaped) return FExitStatus;
    int status = 0;
    while (waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FReaped = true;
    FExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return FExitStatus;
}

// Runs a program to completion and returns its exit status, or -1 if a signal ended it.
int RunProgram(const std::vector<std::string>& argv, const std::string& logFile) {
    ChildProcess child(argv, logFile);
    return child.Wait();
}

// Sends signal, then checks every 5 ms for up to 3 seconds whether the child has exited; a child
// still alive after that is killed with SIGKILL and reaped with a blocking wait.
void ChildProcess::Stop(int signal) {
    // Nothing to do for a child already reaped or without a process id.
    if (FReaped || FPid <= 0) return;
    kill(FPid, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Running()) {
        kill(FPid, SIGKILL);
        int status = 0;
        waitpid(FPid, &status, 0);
        FReaped = true;
    }
}

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        throw std::runtime_error("cannot find a free port");
    }
    close(fd);
    // The port comes back in network byte order and is converted to a host integer.
    return ntohs(address.sin_port);
}

// Tries to connect to the port every 10 ms until it succeeds or the timeout ends; a given child
// that has already exited ends the wait early with false, and child may be null.
bool WaitForLoopbackPort(int port, std::chrono::milliseconds timeout, ChildProcess* child) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child != nullptr && !child->Running()) return false;
        // A fresh socket for every attempt, closed right after the connect.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (up) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Reads the whole file at path into one string.
std::string LogText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace testsupport
