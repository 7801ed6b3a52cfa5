// The scripted test server (see ScriptedServer.h).
#include "ScriptedServer.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

ScriptedServer::ScriptedServer() {
    const std::string script = std::string(BRIVO_SOURCE_DIR) + "/tests/support/scripted_server.py";
    // The script's stdout and stderr go to port.txt. The loop waits for a complete first line
    // there, which is read as the listening port.
    const std::string out = FDir / "port.txt";
    // Debian's interpreter: the server needs nothing beyond the standard library.
    FProcess = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-u", script}, out);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = LogText(out);
        if (text.find('\n') != std::string::npos) {
            // std::stoi reads the leading digits, so "43817\n…" gives 43817. If the child exits
            // first, the loop stops and FPort stays 0, which makes the check below throw.
            FPort = std::stoi(text);
            break;
        }
        if (!FProcess->Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (FPort == 0 || !WaitForLoopbackPort(FPort, std::chrono::seconds(5), FProcess.get())) {
        throw std::runtime_error("scripted server did not start: " + LogText(out));
    }
}

ScriptedServer::~ScriptedServer() {
    // FProcess is set whenever the constructor finished, because every failure after its creation
    // throws.
    FProcess->Stop();
}

std::string ScriptedServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + pathAndQuery;
}

std::string ScriptedServer::Body(size_t n) {
    std::string body(n, '\0');
    // For example, Body(253) ends with the bytes 249, 250, 0, 1.
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>(i % 251);
    return body;
}

}  // namespace testsupport
