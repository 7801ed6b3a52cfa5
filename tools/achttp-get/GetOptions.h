// The command line of achttp-get: what to fetch and how, parsed into one settings record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct GetOptions {
    std::string Url;
    std::string OutputFile;                                              // -o
    uint32_t RangeStart = 0, RangeEnd = 0;                               // -r START[-END]
    std::optional<std::string> User, Password;                           // -u USER:PASS
    std::vector<std::string> Headers;                                    // -H, repeatable
    std::optional<std::string> PostData;                                 // -d
    enum class Method { Auto, Get, Post } RequestMethod = Method::Auto;  // -m
    std::string ProxyHost;                                               // -x HOST:PORT
    int ProxyPort = 0;
    std::optional<std::string> ProxyUser, ProxyPassword;  // -U USER:PASS
    bool Direct = false;                                  // --direct
    int32_t BufferSize = 0;                               // -b (0: the component's default)
    bool IgnoreCertificates = false;                      // -k
    bool NoRedirect = false;                              // --no-redirect
    std::string BodyFile;                                 // --body
    bool Verbose = false;                                 // -v
    bool Quiet = false;                                   // -q
    // -F name=value and -F name=@file: the request becomes a multipart/form-data upload.
    struct FormFile {
        std::string Name, Path;
    };
    std::vector<std::string> FormFields;  // "name=value"
    std::vector<FormFile> FormFiles;
    bool IsUpload() const { return !FormFields.empty() || !FormFiles.empty(); }
};

// Parses argv[1..argc); on bad usage returns nullopt and sets Error to the reason.
std::optional<GetOptions> ParseGetOptions(int argc, const char* const* argv, std::string& Error);

// The usage text.
const char* GetUsage();
