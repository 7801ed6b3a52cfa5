// Formatting of event lines (see EventLine.h).
#include "EventLine.h"

#include <cstdio>

namespace {

// Quoting is forced for the empty string and for any byte up to 0x20, including space, as well as
// DEL, the quote and the backslash. Bytes from 0x80 up do not force quoting.
bool NeedsQuotes(const std::string& value) {
    if (value.empty()) return true;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\\') return true;
    }
    return false;
}

std::string Quoted(const std::string& value) {
    std::string out = "\"";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

EventLine& EventLine::Add(const std::string& Key, const std::string& Value) {
    FText += ' ' + Key + '=' + (NeedsQuotes(Value) ? Quoted(Value) : Value);
    return *this;
}

EventLine& EventLine::Add(const std::string& Key, long long Value) {
    FText += ' ' + Key + '=' + std::to_string(Value);
    return *this;
}

EventLine& EventLine::Add(const std::string& Key, double Value) {
    char text[64];
    // Always six decimals, e.g. 1.5 prints as 1.500000.
    std::snprintf(text, sizeof text, "%.6f", Value);
    FText += ' ' + Key + '=' + text;
    return *this;
}
