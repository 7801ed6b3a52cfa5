// Helpers for the HTTP client layer's tests: open a request for a URL, read a whole body,
// query one header.
#pragma once

#include <optional>
#include <string>

#include "inet/WinInet.h"

namespace inettest {

struct OpenRequest {
    inet::SessionPtr Session;
    inet::ConnectionPtr Connection;
    inet::RequestPtr Request;
};

struct OpenOptions {
    inet::DWORD Flags = inet::INTERNET_FLAG_KEEP_CONNECTION;
    std::string Verb = "GET";
    inet::DWORD AccessType = inet::INTERNET_OPEN_TYPE_DIRECT;
    std::string Proxy;
    std::string Bypass;
    std::string User, Password;
    inet::INTERNET_STATUS_CALLBACK Callback = nullptr;
    void* Context = nullptr;
    inet::SessionPtr Session;  // reuse this session instead of opening one
};

// Opens session (unless given), connection and request for an "http://" or "https://" URL
// (https adds INTERNET_FLAG_SECURE).
OpenRequest Open(const std::string& url, const OpenOptions& options = {});

// Reads the body to its end in blocks of blockSize; nullopt when a read fails.
std::optional<std::string> ReadAll(const inet::RequestPtr& request, size_t blockSize = 4096);

// One header of the final response through a 4096-byte buffer; nullopt when absent or too long.
std::optional<std::string> Query(const inet::RequestPtr& request, inet::DWORD level);

int StatusCode(const inet::RequestPtr& request);  // -1 when it cannot be read

}  // namespace inettest
