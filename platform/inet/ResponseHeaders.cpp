// Response header block (see ResponseHeaders.h).
#include "inet/ResponseHeaders.h"

#include <cctype>

namespace inet {

namespace {

// Removes every trailing CR and LF, however many, so "Host: a\r\n" becomes "Host: a" and a bare
// "\r\n" becomes empty.
std::string_view WithoutLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

// Trims only spaces and tabs at both ends; any other whitespace is kept.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool ResponseHeaders::Start(std::string_view statusLine) {
    // Clear resets every field, so a later block (an interim or redirect answer) fully replaces
    // the earlier one; the byte count restarts with this line, line end included.
    Clear();
    FReceivedBytes = statusLine.size();
    const std::string_view line = WithoutLineEnd(statusLine);
    // A line not starting with "HTTP/" leaves the block cleared and unstarted.
    if (line.substr(0, 5) != "HTTP/") return false;
    FStarted = true;
    FStatusLine = std::string(line);
    const size_t sp1 = line.find(' ');
    FVersion = std::string(line.substr(0, sp1));
    // A status line with no space, such as "HTTP/2", keeps status code 0 and empty texts.
    if (sp1 == std::string_view::npos) return true;
    std::string_view rest = line.substr(sp1 + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    const size_t sp2 = rest.find(' ');
    FStatusCodeText = std::string(rest.substr(0, sp2));
    if (sp2 != std::string_view::npos) FStatusText = std::string(TrimBlanks(rest.substr(sp2 + 1)));
    // Only digits count: "200" gives 200, while "2x0", an empty code or a value past 100000 gives
    // 0.
    int code = 0;
    for (const char c : FStatusCodeText) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || code > 100000) {
            code = 0;
            break;
        }
        code = code * 10 + (c - '0');
    }
    FStatusCode = code;
    return true;
}

void ResponseHeaders::AddLine(std::string_view raw) {
    FReceivedBytes += raw.size();
    const std::string_view line = WithoutLineEnd(raw);
    // The empty line ending the block is counted in ReceivedBytes but never stored.
    if (line.empty()) return;
    FRawLines.emplace_back(line);
    // A folded line joins the previous value with one space; a folded line before any header is
    // kept only among the raw lines.
    if ((line.front() == ' ' || line.front() == '\t') && !FHeaders.empty()) {
        FHeaders.back().Value += ' ';
        FHeaders.back().Value += TrimBlanks(line);
        return;
    }
    const size_t colon = line.find(':');
    // A line without a colon stays in the raw lines but cannot be found by name.
    if (colon == std::string_view::npos) return;
    FHeaders.push_back({std::string(TrimBlanks(line.substr(0, colon))),
                        std::string(TrimBlanks(line.substr(colon + 1)))});
}

const std::string* ResponseHeaders::Find(std::string_view name, size_t index) const {
    for (const HeaderLine& header : FHeaders) {
        // index drops only on a name match, so index 1 returns the second header of that name.
        if (SameHeaderName(header.Name, name) && index-- == 0) return &header.Value;
    }
    return nullptr;
}

std::string ResponseHeaders::RawCRLF() const {
    std::string out = FStatusLine + "\r\n";
    // The raw forms come from the stored lines, so folded lines reappear separately and line ends
    // are normalised.
    for (const std::string& line : FRawLines) out += line + "\r\n";
    out += "\r\n";
    return out;
}

std::string ResponseHeaders::RawZero() const {
    std::string out = FStatusLine;
    out += '\0';
    for (const std::string& line : FRawLines) {
        out += line;
        out += '\0';
    }
    out += '\0';
    return out;
}

}  // namespace inet
