// Process-wide parts of the HTTP client layer (see Runtime.h).
#include "inet/Runtime.h"

#include "threads/Worker.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace inet {

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;
thread_local WaitHooks* tWaitHooks = nullptr;
thread_local bool tThreadExitHeld = false;

std::atomic<int> gThreadsInside{0};
std::atomic<int> gLiveObjects{0};

std::mutex gCAFileMutex;
std::string gCAFile;  // guarded by gCAFileMutex

void CleanUpAtExit() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    while (gThreadsInside.load() > 0 && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    // A thread still inside libcurl, or an object still holding libcurl state, would be pulled
    // out from under; the process ends anyway, so the clean-up is skipped.
    if (gThreadsInside.load() == 0 && gLiveObjects.load() == 0) curl_global_cleanup();
}

}  // namespace

DWORD GetLastError() {
    return tLastError;
}
void SetLastError(DWORD error) {
    tLastError = error;
}

void SetThreadWaitHooks(WaitHooks* hooks) {
    tWaitHooks = hooks;
}

void SetCertificateAuthorityFile(const std::string& path) {
    const std::lock_guard lock(gCAFileMutex);
    gCAFile = path;
}

namespace detail {

void EnsureGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        // libcurl runs without signals (CURLOPT_NOSIGNAL); a peer closing a socket must not
        // end the process.
        std::signal(SIGPIPE, SIG_IGN);
        curl_global_init(CURL_GLOBAL_ALL);
        std::atexit(CleanUpAtExit);
    });
}

LibcurlCall::LibcurlCall() {
    gThreadsInside.fetch_add(1);
}
LibcurlCall::~LibcurlCall() {
    gThreadsInside.fetch_sub(1);
}

void LibcurlObjectCreated() {
    gLiveObjects.fetch_add(1);
}
void LibcurlObjectDestroyed() {
    gLiveObjects.fetch_sub(1);
}

bool Fail(DWORD error) {
    tLastError = error;
    return false;
}

WaitHooks* ThreadWaitHooks() {
    return tWaitHooks;
}

void HoldThreadExit() {
    tThreadExitHeld = true;
}

void RethrowHeldThreadExit() {
    if (!tThreadExitHeld) return;
    tThreadExitHeld = false;
    throw threads::ThreadExit{};
}

std::string CertificateAuthorityFile() {
    const std::lock_guard lock(gCAFileMutex);
    return gCAFile;
}

}  // namespace detail
}  // namespace inet
