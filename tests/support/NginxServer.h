// A real nginx (Debian's) for tests, on free loopback ports, with everything it writes (its
// configuration, pid file, logs, temporary folders) in a temporary folder. It starts in the
// constructor (std::runtime_error when it cannot) and stops with the object.
//
// Plain HTTP on Port(), base URL Url(""):
//   /<path>              static files from Root(): byte ranges (206), 416 past the end, ETag,
//                        Last-Modified; a missing file gives 404
//   /protected/<path>    files from Root()/protected, behind Basic authentication: realm kRealm,
//                        user kUser, password kPassword (401 without them)
//   /slow/<path>         files from Root(), sent at Options::SlowRate bytes per second
//   /r301/<path> ... /r308/<path>   redirect with that status (301, 302, 303, 307, 308) to /<path>
//   /to-https/<path>     302 to the same path on the "valid" TLS server
//   /cookie/set          200, sets the cookie "brivo=1"; /cookie/show answers the Cookie header
//   /headers             answers the request headers Accept, Range, Pragma, Cache-Control,
//                        User-Agent, Referer, X-Test, one per line "name=value"
// TLS (HTTP/1.1) on TlsPort(kind), base URL TlsUrl(kind, ""), same static files, plus
//   /to-http/<path>      302 to the same path on the plain HTTP server
// kinds (see TestCertificates.h): "valid", "wrongname", "expired", "unknownca",
// "expiredunknown". Clients trust the test CA through
// inet::SetCertificateAuthorityFile(NginxServer::CAFile()).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace testsupport {

class NginxServer {
  public:
    static constexpr const char* kRealm = "Brivo Test Realm";
    static constexpr const char* kUser = "brivo";
    static constexpr const char* kPassword = "secret";

    struct Options {
        int SlowRate = 64 * 1024;  // bytes per second under /slow/
        bool Tls = true;           // also start the TLS servers (needs the test certificates)
    };

    NginxServer();
    explicit NginxServer(Options options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return FPort; }
    std::string Url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path
    int TlsPort(const std::string& kind) const;
    std::string TlsUrl(const std::string& kind, const std::string& path) const;

    // The document root; files written there are served at once.
    const std::filesystem::path& Root() const { return FRoot; }
    // Writes Root()/relativePath (folders made as needed); returns the full path.
    std::string WriteFile(const std::string& relativePath, const std::string& bytes) const;

    static std::string CAFile();
    std::string ErrorLog() const;
    std::string AccessLog() const;

  private:
    void Start(const Options& options);
    std::string Config(const Options& options) const;

    TempDir FDir{"brivo-nginx"};
    std::filesystem::path FRoot;
    int FPort = 0;
    std::map<std::string, int> FTlsPorts;
    std::unique_ptr<ChildProcess> FProcess;
};

}  // namespace testsupport
