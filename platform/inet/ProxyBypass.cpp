// Proxy bypass list matching (see ProxyBypass.h).
#include "inet/ProxyBypass.h"

#include <algorithm>
#include <cctype>

namespace inet {

namespace {

// Lowercases byte by byte through unsigned char, so bytes above 0x7F reach tolower with a valid
// value.
std::string ToLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool IsSeparator(char c) {
    return c == ';' || std::isspace(static_cast<unsigned char>(c));
}

std::string_view StripBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

bool IsDottedLoopback(std::string_view host) {
    // Four decimal parts, the first being 127.
    int parts = 0;
    size_t pos = 0;
    // The loop runs while pos <= size, so a trailing empty part (as in "127.0.0.") is still seen
    // and rejected. After the last part, pos becomes size + 1 and the loop ends.
    while (pos <= host.size()) {
        const size_t dot = std::min(host.find('.', pos), host.size());
        const std::string_view part = host.substr(pos, dot - pos);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c) != 0; })) {
            return false;
        }
        // Parts have at most three digits, so stoi cannot overflow here.
        if (std::stoi(std::string(part)) > 255) return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        pos = dot + 1;
    }
    return parts == 4;
}

}  // namespace

// Pattern "*.lan" against "a.lan": the star is recorded, '.' fails against 'a', and the match
// restarts one character later, where ".lan" matches. An empty pattern matches only empty text.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    // Iterative glob with one back-tracking point per "*".
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && same(pattern[p], text[t])) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// Each entry is lowercased before use, and a bracketed address such as "[::1]" is stored without
// its brackets, so it compares with hosts that Matches also strips.
ProxyBypassList::ProxyBypassList(std::string_view list) {
    size_t pos = 0;
    while (pos < list.size()) {
        while (pos < list.size() && IsSeparator(list[pos])) ++pos;
        size_t end = pos;
        while (end < list.size() && !IsSeparator(list[end])) ++end;
        if (end > pos) {
            const std::string entry = ToLower(list.substr(pos, end - pos));
            if (entry == "<local>") {
                FLocal = true;
            } else {
                FPatterns.push_back(std::string(StripBrackets(entry)));
            }
        }
        pos = end;
    }
}

bool ProxyBypassList::Matches(std::string_view host) const {
    const std::string_view bare = StripBrackets(host);
    // A colon also excludes the host, so bare IPv6 literals never count as local names.
    if (FLocal && bare.find('.') == std::string_view::npos &&
        bare.find(':') == std::string_view::npos) {
        return true;
    }
    return std::any_of(FPatterns.begin(), FPatterns.end(),
                       [&](const std::string& pattern) { return WildcardMatch(pattern, bare); });
}

bool IsLoopbackHost(std::string_view host) {
    // Brackets are stripped before the trailing dot is dropped. Both "[::1]" and "LOCALHOST." end
    // up in a form compared below.
    std::string bare = ToLower(StripBrackets(host));
    if (!bare.empty() && bare.back() == '.') bare.pop_back();
    return bare == "localhost" || bare == "::1" || IsDottedLoopback(bare);
}

}  // namespace inet
