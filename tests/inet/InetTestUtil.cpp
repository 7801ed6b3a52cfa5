// Helpers for the HTTP client layer's tests (see InetTestUtil.h).
#include "InetTestUtil.h"

#include <stdexcept>

namespace inettest {

using namespace inet;

// Splits the URL by hand, expecting "://" in it: host and optional port run up to the first '/'
// after it, and the path is "/" when no slash follows. The last colon separates the port, and with
// no colon the port passed on is 0.
OpenRequest Open(const std::string& url, const OpenOptions& options) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    const bool secure = url.rfind("https://", 0) == 0;
    const size_t hostStart = url.find("://") + 3;
    const size_t pathStart = url.find('/', hostStart);
    const std::string hostPort = url.substr(hostStart, pathStart - hostStart);
    const std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    const size_t colon = hostPort.rfind(':');
    const std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    const auto port = static_cast<INTERNET_PORT>(
        colon == std::string::npos ? 0 : std::stoi(hostPort.substr(colon + 1)));

    OpenRequest open;
    open.Session = options.Session;
    if (!open.Session) {
        open.Session =
            InternetOpenA("brivo-test", options.AccessType, options.Proxy, options.Bypass, 0);
        if (!open.Session) throw std::runtime_error("InternetOpenA failed");
        // The status callback is installed only on a session opened here, never on one passed in
        // through options.
        InternetSetStatusCallback(open.Session, options.Callback);
    }
    // The same context goes to both the connect and the open-request calls; without one from the
    // caller, the local struct's address is used.
    void* context = options.Context != nullptr ? options.Context : &open;
    open.Connection = InternetConnectA(open.Session, host, port, options.User, options.Password,
                                       INTERNET_SERVICE_HTTP, 0, context);
    if (!open.Connection) throw std::runtime_error("InternetConnectA failed");
    const DWORD flags = options.Flags | (secure ? INTERNET_FLAG_SECURE : 0);
    open.Request =
        HttpOpenRequestA(open.Connection, options.Verb, path, "", "", {"*/*"}, flags, context);
    if (!open.Request) throw std::runtime_error("HttpOpenRequestA failed");
    return open;
}

// Loops until a successful read returns 0 bytes, which marks the end of the body. A failed read
// discards everything gathered so far and yields nullopt.
std::optional<std::string> ReadAll(const RequestPtr& request, size_t blockSize) {
    std::string body;
    std::string block(blockSize, '\0');
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, block.data(), static_cast<DWORD>(block.size()), read)) {
            return std::nullopt;
        }
        if (read == 0) return body;
        body.append(block.data(), read);
    }
}

std::optional<std::string> Query(const RequestPtr& request, DWORD level) {
    char buffer[4096];
    DWORD length = sizeof buffer;
    // length goes in as the buffer size and comes back as the value's length, which bounds the
    // returned string.
    if (!HttpQueryInfoA(request, level, buffer, length)) return std::nullopt;
    return std::string(buffer, length);
}

int StatusCode(const RequestPtr& request) {
    const auto text = Query(request, HTTP_QUERY_STATUS_CODE);
    // A failed status query gives -1 instead of parsing.
    return text ? std::stoi(*text) : -1;
}

}  // namespace inettest
