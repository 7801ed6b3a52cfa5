// The squid test proxy (see SquidProxy.h).
#include "SquidProxy.h"

#include <signal.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr const char* kAuthHelper = "/usr/lib/squid/basic_ncsa_auth";

}  // namespace

SquidProxy::SquidProxy() {
    const std::string dir = FDir.path().string();
    // Squid started as root runs as the "proxy" user, which must reach its files here.
    chmod(dir.c_str(), 0755);
    const std::string passwdOut = FDir / "passwd.out";
    if (RunProgram({"openssl", "passwd", "-apr1", kPassword}, passwdOut) != 0) {
        throw std::runtime_error("openssl passwd failed");
    }
    std::string hash = LogText(passwdOut);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    FDir.WriteFile("passwd", std::string(kUser) + ":" + hash + "\n");
    // Squid resolves kHostName from this file. dns_nameservers in the configuration also points at
    // 127.0.0.1.
    FDir.WriteFile("hosts", std::string("127.0.0.1 ") + kHostName + "\n");
    const std::string logs = FDir / "logs";
    mkdir(logs.c_str(), 0777);
    // The chmod follows mkdir because mkdir's mode is reduced by the umask. Squid's user must be
    // able to write its logs here.
    chmod(logs.c_str(), 0777);

    // There are up to three attempts, each with a new port and configuration. The loop stops once
    // FPort is nonzero. A failed attempt's process object is destroyed at the end of its
    // iteration.
    for (int attempt = 0; attempt < 3 && FPort == 0; ++attempt) {
        const int port = FreeLoopbackPort();
        std::ostringstream c;
        c << "http_port 127.0.0.1:" << port << "\n"
          << "visible_hostname brivo-test-proxy\n"
          << "pid_filename " << logs << "/squid.pid\n"
          << "cache_log " << logs << "/cache.log\n"
          << "access_log stdio:" << logs << "/access.log\n"
          << "coredump_dir " << logs << "\n"
          << "cache deny all\n"
          << "cache_mem 1 MB\n"
          << "netdb_filename none\n"
          << "logfile_rotate 0\n"
          << "shutdown_lifetime 0 seconds\n"
          << "hosts_file " << dir << "/hosts\n"
          << "dns_nameservers 127.0.0.1\n"
          << "auth_param basic program " << kAuthHelper << " " << dir << "/passwd\n"
          << "auth_param basic children 2 startup=1 idle=1\n"
          << "auth_param basic realm " << kRealm << "\n"
          << "acl authed proxy_auth REQUIRED\n"
          << "http_access allow authed\n"
          << "http_access deny all\n";
        const std::string conf = FDir.WriteFile("squid.conf", c.str());
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"squid", "-N", "-f", conf}, logs + "/stderr.log");
        // Each attempt allows 10 s, and the wait ends early if squid exits.
        if (WaitForLoopbackPort(port, std::chrono::seconds(10), process.get())) {
            FProcess = std::move(process);
            FPort = port;
        }
    }
    if (FPort == 0) {
        // Both cache.log and stderr.log are joined into the message because a start failure can
        // show up in either.
        throw std::runtime_error("squid did not start: " + LogText(logs + "/cache.log") +
                                 LogText(logs + "/stderr.log"));
    }
}

// Squid's orderly shutdown takes about two seconds whatever the configuration says; nothing of
// it is kept, so it is killed. Its helpers end when their input closes.
SquidProxy::~SquidProxy() {
    // FProcess is set whenever the constructor finished, because the constructor throws if no
    // attempt succeeds.
    FProcess->Stop(SIGKILL);
}

std::string SquidProxy::HostPort() const {
    return "127.0.0.1:" + std::to_string(FPort);
}

std::string SquidProxy::AccessLog() const {
    return LogText(FDir / "logs/access.log");
}

}  // namespace testsupport
