// A real squid proxy (Debian's) for tests on a free loopback port, requiring Basic proxy
// authentication (user kUser, password kPassword, realm kRealm; 407 without them). Its own
// hosts file maps kHostName ("brivo.test") to 127.0.0.1, so a client that never sends loopback
// addresses through a proxy can still reach a local test server through it:
// "http://brivo.test:" + nginx port + path. No cache; every path it writes is in a temporary
// folder. Starts in the constructor (std::runtime_error when it cannot), stops with the object.
#pragma once

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace testsupport {

class SquidProxy {
  public:
    static constexpr const char* kRealm = "Brivo Test Proxy";
    static constexpr const char* kUser = "proxyuser";
    static constexpr const char* kPassword = "proxypass";
    static constexpr const char* kHostName = "brivo.test";

    SquidProxy();
    ~SquidProxy();
    SquidProxy(const SquidProxy&) = delete;
    SquidProxy& operator=(const SquidProxy&) = delete;

    int Port() const { return FPort; }
    std::string HostPort() const;  // "127.0.0.1:PORT", the proxy name for InternetOpenA
    // Squid's access log; squid writes it with a delay, so a request may not be in it yet.
    std::string AccessLog() const;

  private:
    TempDir FDir{"brivo-squid"};
    std::unique_ptr<ChildProcess> FProcess;
    int FPort = 0;
};

}  // namespace testsupport
