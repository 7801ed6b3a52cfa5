// The nginx test server (see NginxServer.h).
#include "NginxServer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TestCertificates.h"

namespace testsupport {

namespace {

// The kinds of TLS server that Start opens when Options::Tls is set, with one loopback port and
// one server block for each. Config passes each name to TestCertificates::CertFile and KeyFile, so
// every name needs a certificate and key pair in the test certificate folder.
const char* const kTlsKinds[] = {"valid", "wrongname", "expired", "unknownca", "expiredunknown"};

// Runs argv with its output captured in file and returns that output with trailing newlines and
// carriage returns removed, so a one-line result such as a password hash can be placed inside
// another file. A nonzero exit status throws.
std::string ReadOutput(const std::vector<std::string>& argv, const std::string& file) {
    if (RunProgram(argv, file) != 0) throw std::runtime_error("failed: " + argv[0]);
    std::string text = LogText(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

NginxServer::NginxServer() : NginxServer(Options{}) {}

NginxServer::NginxServer(Options options) {
    FRoot = FDir.path() / "www";
    std::filesystem::create_directories(FRoot / "protected");
    for (const char* sub : {"logs", "tmp"}) std::filesystem::create_directories(FDir.path() / sub);
    // The htpasswd entry needs an apr1 hash, so openssl makes one from kPassword. Its output is
    // written under tmp, so that folder must exist first, which is why the loop above creates it.
    const std::string hash = ReadOutput({"openssl", "passwd", "-apr1", kPassword},
                                        (FDir.path() / "tmp" / "passwd.out").string());
    FDir.WriteFile("htpasswd", std::string(kUser) + ":" + hash + "\n");
    // Ports can be taken between choosing and binding; try a few sets.
    for (int attempt = 0;; ++attempt) {
        try {
            Start(options);
            return;
        } catch (const std::runtime_error&) {
            // There are three attempts in all (0, 1, 2), and the third failure's runtime_error
            // leaves the constructor. After an earlier failure, Start has already reset FProcess,
            // and the next attempt chooses new ports.
            if (attempt == 2) throw;
        }
    }
}

NginxServer::~NginxServer() {
    // FProcess is null when every start failed, because Start resets it before throwing.
    if (FProcess) FProcess->Stop();
}

void NginxServer::Start(const Options& options) {
    // Ports are chosen again on each call, and FTlsPorts is cleared so a retry keeps nothing from
    // a failed attempt. Config reads both, so they must be set before nginx.conf is written.
    FPort = FreeLoopbackPort();
    FTlsPorts.clear();
    if (options.Tls) {
        for (const char* kind : kTlsKinds) FTlsPorts[kind] = FreeLoopbackPort();
    }
    const std::string conf = FDir.WriteFile("nginx.conf", Config(options));
    const std::string log = (FDir.path() / "logs" / "error.log").string();
    FProcess = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nginx", "-p", FDir.path().string(), "-c", conf, "-e", log},
        (FDir.path() / "logs" / "stderr.log").string());
    // The plain port is checked first, then each TLS port. Because of the &&, the remaining waits
    // are skipped once one fails. Each wait allows up to 5 s and ends early if nginx exits, for
    // example on a bad configuration.
    bool up = WaitForLoopbackPort(FPort, std::chrono::seconds(5), FProcess.get());
    for (const auto& [kind, port] : FTlsPorts) {
        up = up && WaitForLoopbackPort(port, std::chrono::seconds(5), FProcess.get());
    }
    // The child is stopped and dropped before the throw, so the constructor's next attempt begins
    // with no process. The message includes error.log.
    if (!up) {
        FProcess->Stop();
        FProcess.reset();
        throw std::runtime_error("nginx did not start: " + LogText(log));
    }
}

std::string NginxServer::Config(const Options& options) const {
    const std::string dir = FDir.path().string();
    const std::string root = FRoot.string();
    std::ostringstream c;
    // "daemon off" and "master_process off" keep nginx as one foreground process, so the pid that
    // ChildProcess holds is the process that serves and the one that Stop signals. The pid file,
    // the logs and every temporary path point into the temporary folder.
    c << "daemon off;\n"
      << "master_process off;\n"
      << "worker_processes 1;\n"
      << "pid " << dir << "/logs/nginx.pid;\n"
      << "error_log " << dir << "/logs/error.log warn;\n"
      << "events { worker_connections 256; }\n"
      << "http {\n"
      << "  access_log " << dir << "/logs/access.log;\n"
      << "  client_body_temp_path " << dir << "/tmp/body;\n"
      << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
      << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
      << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
      << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
      << "  types { text/html html; text/plain txt; application/zip zip; }\n"
      << "  default_type application/octet-stream;\n"
      << "  keepalive_timeout 30s;\n"
      << "  sendfile on;\n";
    // Writes the locations shared by the plain server and by each TLS server. It captures root,
    // dir and options by reference and writes to the stream it is given.
    auto common = [&](std::ostringstream& s) {
        s << "    root " << root << ";\n"
          << "    location / { }\n"
          << "    location /protected/ {\n"
          << "      auth_basic \"" << kRealm << "\";\n"
          << "      auth_basic_user_file " << dir << "/htpasswd;\n"
          << "    }\n"
          << "    location /slow/ { alias " << root << "/; limit_rate " << options.SlowRate
          << "; }\n";
        // There is one regex location per status. For example, /r307/a/b?x=1 captures "a/b" and
        // answers 307 with Location /a/b?x=1, because $is_args becomes "?" only when a query is
        // present.
        for (const int code : {301, 302, 303, 307, 308}) {
            s << "    location ~ ^/r" << code << "/(.*)$ { return " << code
              << " /$1$is_args$args; }\n";
        }
        // The \\n in the C++ source becomes \n inside nginx's quoted string, and nginx sends it as
        // a newline. /headers prints each header through its $http_ variable, which is empty when
        // the request lacks that header.
        s << "    location = /cookie/set { add_header Set-Cookie \"brivo=1; Path=/\"; return 200 "
             "\"set\\n\"; }\n"
          << "    location = /cookie/show { return 200 \"cookie=$http_cookie\\n\"; }\n"
          << "    location = /headers { default_type text/plain; return 200 "
             "\"accept=$http_accept\\nrange=$http_range\\npragma=$http_pragma\\n"
             "cache-control=$http_cache_control\\nuser-agent=$http_user_agent\\n"
             "referer=$http_referer\\nx-test=$http_x_test\\n\"; }\n";
    };
    c << "  server {\n    listen 127.0.0.1:" << FPort << ";\n";
    common(c);
    // The "valid" entry exists only when Options::Tls was set, so without TLS there is no
    // /to-https/ location.
    if (FTlsPorts.count("valid") != 0) {
        c << "    location ~ ^/to-https/(.*)$ { return 302 https://127.0.0.1:"
          << FTlsPorts.at("valid") << "/$1$is_args$args; }\n";
    }
    c << "  }\n";
    // std::map visits kinds in name order, not in kTlsKinds order. Each kind gets its own server
    // with its certificate and a /to-http/ redirect back to FPort.
    for (const auto& [kind, port] : FTlsPorts) {
        c << "  server {\n    listen 127.0.0.1:" << port << " ssl;\n"
          << "    ssl_certificate " << TestCertificates::CertFile(kind) << ";\n"
          << "    ssl_certificate_key " << TestCertificates::KeyFile(kind) << ";\n"
          << "    location ~ ^/to-http/(.*)$ { return 302 http://127.0.0.1:" << FPort
          << "/$1$is_args$args; }\n";
        common(c);
        c << "  }\n";
    }
    c << "}\n";
    return c.str();
}

std::string NginxServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

// Throws for any kind that was not started, which means every kind when Options::Tls was false.
int NginxServer::TlsPort(const std::string& kind) const {
    const auto it = FTlsPorts.find(kind);
    if (it == FTlsPorts.end()) throw std::runtime_error("no TLS server of kind " + kind);
    return it->second;
}

std::string NginxServer::TlsUrl(const std::string& kind, const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(TlsPort(kind)) + path;
}

std::string NginxServer::WriteFile(const std::string& relativePath,
                                   const std::string& bytes) const {
    const std::filesystem::path full = FRoot / relativePath;
    // Missing parent folders are created, and an existing file is truncated.
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string NginxServer::CAFile() {
    return TestCertificates::CAFile();
}

std::string NginxServer::ErrorLog() const {
    // This is the same file passed to nginx with -e and named in the error_log directive.
    return LogText((FDir.path() / "logs" / "error.log").string());
}

std::string NginxServer::AccessLog() const {
    return LogText((FDir.path() / "logs" / "access.log").string());
}

}  // namespace testsupport
