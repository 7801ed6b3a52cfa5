// The request header list (see HeaderList.h).
#include "inet/HeaderList.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace inet {

namespace {

// Accepts visible ASCII except the listed separators, so space, tab, control bytes and bytes from
// 0x7F up are rejected. The lower bound also keeps strchr from matching the list's terminating
// zero.
bool IsTokenChar(unsigned char c) {
    return c > 0x20 && c < 0x7F && std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

// Only spaces and tabs are trimmed, at both ends.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Sizes are compared first, so std::equal only runs on names of equal length. Each byte is folded
// with tolower before comparing.
bool SameHeaderName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Lines are gathered in a local vector and appended only after every line has passed, so a failure
// leaves lines untouched. For example, "A: 1\r\n\r\nB:2" yields A = "1" and B = "2", while "A 1"
// fails.
bool ParseHeaderLines(std::string_view text, std::vector<HeaderLine>& lines) {
    std::vector<HeaderLine> parsed;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Past the last newline, pos goes beyond the text size, which ends the loop.
        pos = end + 1;
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // A line without a colon, or with an empty name, fails the whole text.
        if (colon == std::string_view::npos || colon == 0) return false;
        const std::string_view name = line.substr(0, colon);
        if (!std::all_of(name.begin(), name.end(),
                         [](char c) { return IsTokenChar(static_cast<unsigned char>(c)); })) {
            return false;
        }
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        // Only a CR at the very end of the line was stripped, so any CR still in the value rejects
        // the text.
        if (value.find('\r') != std::string_view::npos) return false;
        parsed.push_back({std::string(name), std::string(value)});
    }
    lines.insert(lines.end(), parsed.begin(), parsed.end());
    return true;
}

bool HeaderList::Contains(std::string_view name) const {
    return std::any_of(FLines.begin(), FLines.end(),
                       [&](const HeaderLine& l) { return SameHeaderName(l.Name, name); });
}

// Only the first line with the same name is replaced or, when the new value is empty, removed. An
// empty value for a name not yet present adds nothing.
void HeaderList::Replace(const HeaderLine& line) {
    const auto found = std::find_if(FLines.begin(), FLines.end(), [&](const HeaderLine& l) {
        return SameHeaderName(l.Name, line.Name);
    });
    if (found == FLines.end()) {
        if (!line.Value.empty()) FLines.push_back(line);
    } else if (line.Value.empty()) {
        FLines.erase(found);
    } else {
        *found = line;
    }
}

bool HeaderList::Apply(std::string_view text, DWORD modifiers, DWORD& error) {
    std::vector<HeaderLine> lines;
    if (!ParseHeaderLines(text, lines)) {
        error = ERROR_HTTP_INVALID_HEADER;
        return false;
    }
    // When both flags are set, REPLACE takes precedence over ADD_IF_NEW; other bits are ignored.
    if ((modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0) {
        for (const HeaderLine& line : lines) Replace(line);
    } else if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) != 0) {
        for (const HeaderLine& line : lines) {
            // Every name is checked before any line is added, so a clash leaves the list
            // unchanged. Repeated names within the text itself are not checked against each other.
            if (Contains(line.Name)) {
                error = ERROR_INVALID_PARAMETER;
                return false;
            }
        }
        FLines.insert(FLines.end(), lines.begin(), lines.end());
    } else {
        FLines.insert(FLines.end(), lines.begin(), lines.end());
    }
    return true;
}

}  // namespace inet
