// A scripted HTTP server (tests/support/scripted_server.py, Python's standard library only) for
// faults a real server does not make: a body cut short, no Content-Length, a status line that
// is not a number, no status line at all, a header over 4096 bytes, 200 ignoring a range, a
// stall before the answer or inside the body, endless redirects, a POST read and answered by a
// close. The scenarios and their query parameters are listed at the top of the script; the
// scenario is the first path segment: Url("/cut?size=1000&sent=10").
//
// Bodies are bytes i % 251 for i = 0..N-1 (Body(N) gives them). One answer per connection
// ("Connection: close"). Starts in the constructor, stops with the object.
#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace testsupport {

class ScriptedServer {
  public:
    ScriptedServer();
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& pathAndQuery) const;  // "http://127.0.0.1:PORT" + it

    // The body the scenarios send for size n.
    static std::string Body(size_t n);

  private:
    TempDir FDir{"brivo-scripted"};
    std::unique_ptr<ChildProcess> FProcess;
    int FPort = 0;
};

}  // namespace testsupport
