// Command-line parsing of achttp-get (see GetOptions.h).
#include "GetOptions.h"

#include <charconv>
#include <cstring>

namespace {

// "A:B" split at the first colon; false when there is none.
bool SplitPair(const std::string& text, std::string& first, std::string& second) {
    // Splits at the first colon, so "ann:pa:ss" gives "ann" and "pa:ss".
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    first = text.substr(0, colon);
    second = text.substr(colon + 1);
    return true;
}

template <class Number>
bool ParseNumber(const std::string& text, Number& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// "100" and "100-" set only the start and leave the end as it was; "100-200" sets both; "-5" fails
// because its start is empty.
bool ParseRange(const std::string& text, uint32_t& start, uint32_t& end) {
    const size_t dash = text.find('-');
    if (dash == std::string::npos) return ParseNumber(text, start);
    if (!ParseNumber(text.substr(0, dash), start)) return false;
    const std::string last = text.substr(dash + 1);
    return last.empty() || ParseNumber(last, end);
}

}  // namespace

const char* GetUsage() {
    return "usage: achttp-get [options] URL\n"
           "  -o FILE          write the body to FILE instead of memory\n"
           "  -r START[-END]   fetch a byte range\n"
           "  -u USER:PASS     answer the server's password request with these, once\n"
           "  -H 'Name: value' add a request header (repeatable)\n"
           "  -d DATA          form data to POST\n"
           "  -F NAME=VALUE    upload a multipart/form-data field (repeatable)\n"
           "  -F NAME=@FILE    upload FILE as the field NAME (repeatable)\n"
           "  -m GET|POST|AUTO request method (default AUTO)\n"
           "  -x HOST:PORT     use this proxy; -U USER:PASS its credentials\n"
           "  --direct         no proxy (default: the proxy environment)\n"
           "  -b BYTES         transfer buffer size\n"
           "  -k               accept certificates with a wrong name, date or authority\n"
           "  --no-redirect    do not follow redirects\n"
           "  --body FILE      save the stream handed to the outcome event\n"
           "  -v               also print progress, header and connection status events\n"
           "  -q               print outcome events only\n"
           "exit status: 0 after OnDone, 1 after any other outcome, 2 on bad usage\n";
}

std::optional<GetOptions> ParseGetOptions(int argc, const char* const* argv, std::string& Error) {
    GetOptions options;
    bool haveUrl = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the main loop skips it. If none is left,
        // it fails with an error naming the option.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                Error = "option " + arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string v, a, b;
        if (arg == "-o") {
            if (!value(options.OutputFile)) return std::nullopt;
        } else if (arg == "-r") {
            if (!value(v)) return std::nullopt;
            if (!ParseRange(v, options.RangeStart, options.RangeEnd)) {
                Error = "bad range: " + v;
                return std::nullopt;
            }
        } else if (arg == "-u" || arg == "-U") {
            if (!value(v)) return std::nullopt;
            if (!SplitPair(v, a, b)) {
                Error = "option " + arg + " needs USER:PASS";
                return std::nullopt;
            }
            (arg == "-u" ? options.User : options.ProxyUser) = a;
            (arg == "-u" ? options.Password : options.ProxyPassword) = b;
        } else if (arg == "-H") {
            if (!value(v)) return std::nullopt;
            if (v.find(':') == std::string::npos) {
                Error = "header needs 'Name: value': " + v;
                return std::nullopt;
            }
            options.Headers.push_back(v);
        } else if (arg == "-d") {
            if (!value(v)) return std::nullopt;
            options.PostData = v;
        } else if (arg == "-F") {
            if (!value(v)) return std::nullopt;
            const size_t equals = v.find('=');
            if (equals == std::string::npos || equals == 0) {
                Error = "form part needs NAME=VALUE or NAME=@FILE: " + v;
                return std::nullopt;
            }
            // "f=@a.txt" becomes file part ("f", "a.txt"). When '=' is last, the compare sees an
            // empty tail, so the text becomes a field.
            if (v.compare(equals + 1, 1, "@") == 0) {
                options.FormFiles.push_back({v.substr(0, equals), v.substr(equals + 2)});
            } else {
                options.FormFields.push_back(v);
            }
        } else if (arg == "-m") {
            if (!value(v)) return std::nullopt;
            if (v == "GET") {
                options.RequestMethod = GetOptions::Method::Get;
            } else if (v == "POST") {
                options.RequestMethod = GetOptions::Method::Post;
            } else if (v == "AUTO") {
                options.RequestMethod = GetOptions::Method::Auto;
            } else {
                Error = "method must be GET, POST or AUTO: " + v;
                return std::nullopt;
            }
        } else if (arg == "-x") {
            if (!value(v)) return std::nullopt;
            // Splits at the last colon so the host part may hold colons itself. The port must be a
            // number from 1 to 65535.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || colon == 0 ||
                !ParseNumber(v.substr(colon + 1), options.ProxyPort) || options.ProxyPort <= 0 ||
                options.ProxyPort > 65535) {
                Error = "proxy needs HOST:PORT: " + v;
                return std::nullopt;
            }
            options.ProxyHost = v.substr(0, colon);
        } else if (arg == "--direct") {
            options.Direct = true;
        } else if (arg == "-b") {
            if (!value(v)) return std::nullopt;
            if (!ParseNumber(v, options.BufferSize) || options.BufferSize < 255) {
                Error = "buffer size must be a number from 255 up: " + v;
                return std::nullopt;
            }
        } else if (arg == "-k") {
            options.IgnoreCertificates = true;
        } else if (arg == "--no-redirect") {
            options.NoRedirect = true;
        } else if (arg == "--body") {
            if (!value(options.BodyFile)) return std::nullopt;
        } else if (arg == "-v") {
            options.Verbose = true;
        } else if (arg == "-q") {
            options.Quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            Error = "unknown option: " + arg;
            return std::nullopt;
        } else if (haveUrl) {
            Error = "only one URL may be given";
            return std::nullopt;
        } else {
            options.Url = arg;
            haveUrl = true;
        }
    }
    // These checks run after the loop, so options conflict whatever order they were given in.
    if (!haveUrl) {
        Error = "no URL given";
        return std::nullopt;
    }
    if (options.Verbose && options.Quiet) {
        Error = "-v and -q exclude each other";
        return std::nullopt;
    }
    if (options.IsUpload() && options.PostData) {
        Error = "-F and -d exclude each other";
        return std::nullopt;
    }
    if (options.Direct && !options.ProxyHost.empty()) {
        Error = "--direct and -x exclude each other";
        return std::nullopt;
    }
    return options;
}
