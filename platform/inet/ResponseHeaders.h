// One response's header block as libcurl's header callback delivers it: the status line, the
// header lines and the empty line that ends the block; answers the header queries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inet/HeaderList.h"

namespace inet {

class ResponseHeaders {
  public:
    // Starts a new block with its status line ("HTTP/1.1 200 OK"); false when it is no status
    // line.
    bool Start(std::string_view statusLine);
    // Adds one header line as received; a line starting with a blank continues the previous
    // header's value.
    void AddLine(std::string_view line);
    void Finish() { FComplete = true; }
    void Clear() { *this = ResponseHeaders(); }

    bool Started() const { return FStarted; }
    bool Complete() const { return FComplete; }
    int StatusCode() const { return FStatusCode; }
    const std::string& StatusCodeText() const { return FStatusCodeText; }
    const std::string& StatusText() const { return FStatusText; }
    const std::string& Version() const { return FVersion; }
    size_t ReceivedBytes() const { return FReceivedBytes; }

    // The value of the index-th header of that name (0 = the first), or nullptr.
    const std::string* Find(std::string_view name, size_t index) const;
    // Status line and header lines, each ended by CR LF, then an empty line.
    std::string RawCRLF() const;
    // Status line and header lines, each ended by a zero byte, then a zero byte.
    std::string RawZero() const;

  private:
    bool FStarted = false;
    bool FComplete = false;
    int FStatusCode = 0;
    std::string FStatusLine, FVersion, FStatusCodeText, FStatusText;
    std::vector<std::string> FRawLines;  // header lines without line ends
    std::vector<HeaderLine> FHeaders;
    size_t FReceivedBytes = 0;
};

}  // namespace inet
