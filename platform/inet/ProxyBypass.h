// Which hosts bypass a named proxy: the bypass list in WinInet's syntax, and loopback hosts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace inet {

// A proxy bypass list: entries separated by ";" or white space (empty entries ignored), each a
// host name or address pattern where "*" matches any run of characters, compared without
// regard to case; "<local>" matches every host name without a dot.
class ProxyBypassList {
  public:
    ProxyBypassList() = default;
    explicit ProxyBypassList(std::string_view list);

    bool Matches(std::string_view host) const;

  private:
    std::vector<std::string> FPatterns;  // lower case
    bool FLocal = false;
};

// "localhost" (any case, also with a trailing dot), 127.0.0.0/8 in dotted form, "::1" and
// "[::1]": hosts that never go through a proxy.
bool IsLoopbackHost(std::string_view host);

// True when text matches pattern, "*" matching any run of characters; case-insensitive.
bool WildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace inet
