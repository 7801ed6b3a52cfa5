// Process-wide parts of the HTTP client layer: libcurl's one-time initialisation and its
// clean-up at exit, the per-thread last error and wait hooks, and the trusted-CA setting.
#pragma once

#include <string>

#include "inet/WinInet.h"

namespace inet::detail {

// Initialises libcurl once per process, ignores SIGPIPE and registers the exit handling:
// at exit, threads still inside libcurl get about 2 s to leave it; curl_global_cleanup runs
// only when none is inside and no libcurl object is alive.
void EnsureGlobalInit();

// Marks the calling thread as inside libcurl for the lifetime of the object.
class LibcurlCall {
  public:
    LibcurlCall();
    ~LibcurlCall();
    LibcurlCall(const LibcurlCall&) = delete;
    LibcurlCall& operator=(const LibcurlCall&) = delete;
};

// Counts live libcurl objects (share, multi and easy handles).
void LibcurlObjectCreated();
void LibcurlObjectDestroyed();

// Sets the calling thread's last error and returns false, for "return Fail(...)".
bool Fail(DWORD error);

WaitHooks* ThreadWaitHooks();

// A worker thread's exit (threads::ThreadExit) thrown by a status routine while libcurl is on
// the stack is held here and thrown again once the thread is back in this layer's own code.
void HoldThreadExit();
void RethrowHeldThreadExit();

std::string CertificateAuthorityFile();

}  // namespace inet::detail
