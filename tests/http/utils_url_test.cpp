// CrackURL and EscapeUrlText: splitting, unescaping, part limits, default ports, file URLs.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "acUtils.h"

namespace {

// Holds every output of one CrackURL call so a whole split can be compared in one assertion; the
// defaulted operator== compares all seven fields memberwise, the port included.
struct Split {
    String scheme, host, path, user, password, extra;
    uint16_t port = 0;
    bool operator==(const Split&) const = default;
};

// Prints the fields joined by "|" in declaration order, so a failed EXPECT_EQ shows which part
// differed.
std::ostream& operator<<(std::ostream& os, const Split& s) {
    return os << s.scheme << "|" << s.host << "|" << s.path << "|" << s.user << "|" << s.password
              << "|" << s.extra << "|" << s.port;
}

// The outputs start as sentinels, so a failed split must leave them there.
const Split kSentinel{"S", "H", "P", "U", "W", "E", 7};

// Starts from kSentinel, so any field CrackURL does not write keeps its sentinel value; ok
// receives the call's own result, kept apart from the returned fields.
Split Crack(const String& url, bool& ok) {
    Split s = kSentinel;
    ok = CrackURL(url, s.scheme, s.host, s.path, s.user, s.password, s.extra, s.port);
    return s;
}

// Each case must succeed and fill every field. With no port written, http gets 80 and https 443,
// while ftp and file stay 0; an empty port after the colon also takes the default. The scheme
// comes back lowercase but the host keeps its case. Escapes are decoded in user, password, path
// and extra alike, while malformed ones such as "%zz" or "%4%" stay literal. With two '@', the
// user takes everything before the last one, as in "a@b".
TEST(CrackURL, SplitsPartsAndUnescapes) {
    struct Case {
        String url;
        Split expected;
    };
    const Case cases[] = {
        {"http://example.com/a/b?x=1#frag",
         {"http", "example.com", "/a/b", "", "", "?x=1#frag", 80}},
        {"https://h:8443/p", {"https", "h", "/p", "", "", "", 8443}},
        {"https://h/p#only", {"https", "h", "/p", "", "", "#only", 443}},
        // No "://" anywhere: http is assumed.
        {"example.com/file.zip", {"http", "example.com", "/file.zip", "", "", "", 80}},
        {"example.com:81", {"http", "example.com", "/", "", "", "", 81}},
        // "://" inside the query of a full URL is just query text.
        {"http://h/a?u=http://x/y", {"http", "h", "/a", "", "", "?u=http://x/y", 80}},
        {"http://u%40x:p%3Aw@h/p%20q%2Fr?a=%41&b=%zz#%42",
         {"http", "h", "/p q/r", "u@x", "p:w", "?a=A&b=%zz#B", 80}},
        {"http://user@h/", {"http", "h", "/", "user", "", "", 80}},
        {"http://:pw@h/", {"http", "h", "/", "", "pw", "", 80}},
        {"http://a@b:c@h/", {"http", "h", "/", "a@b", "c", "", 80}},
        {"HTTP://Host.Example/", {"http", "Host.Example", "/", "", "", "", 80}},
        {"http://h", {"http", "h", "/", "", "", "", 80}},
        {"http://h?q=1", {"http", "h", "/", "", "", "?q=1", 80}},
        {"http://h:/x", {"http", "h", "/x", "", "", "", 80}},
        {"http://h:0/x", {"http", "h", "/x", "", "", "", 0}},
        {"http://h:65535/x", {"http", "h", "/x", "", "", "", 65535}},
        {"http://h/%4%", {"http", "h", "/%4%", "", "", "", 80}},
        {"http://[::1]:8080/x", {"http", "[::1]", "/x", "", "", "", 8080}},
        {"http://[fe80::1]/", {"http", "[fe80::1]", "/", "", "", "", 80}},
        {"ftp://h/x", {"ftp", "h", "/x", "", "", "", 0}},
        // Local files: empty host, the whole decoded rest is the path.
        {"file:///abs/path%20x/f.zip", {"file", "", "/abs/path x/f.zip", "", "", "", 0}},
        {"file:///a/b?c#d", {"file", "", "/a/b?c#d", "", "", "", 0}},
        {"file://localhost/tmp/f", {"file", "localhost", "/tmp/f", "", "", "", 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // ok starts false, so a pass proves CrackURL itself reported success.
        bool ok = false;
        EXPECT_EQ(Crack(c.url, ok), c.expected);
        EXPECT_TRUE(ok);
    }
}

// Every URL here must fail and leave all outputs equal to kSentinel, so CrackURL writes nothing on
// failure. The refused forms are ports above 65535, non-digit or signed ports, an unclosed bracket
// or text after it, and an escape that decodes to a zero byte in the path or user.
TEST(CrackURL, RefusesMalformedUrlsAndLeavesOutputs) {
    const String cases[] = {
        "example.com/a?u=http://x",  // "://" only in the query: no http:// in front, no scheme
        "://h/",
        "1http://h/",
        "ht tp://h/",
        "http://h:65536/",
        "http://h:99999999999/",
        "http://h:8a/",
        "http://h:-1/",
        "http://[::1/",
        "http://[::1]x/",
        "http://h/a%00b",  // a zero byte would cut the path short below
        "http://u%00@h/",
    };
    for (const String& url : cases) {
        SCOPED_TRACE(url);
        // ok starts true, so the false must come from CrackURL.
        bool ok = true;
        EXPECT_EQ(Crack(url, ok), kSentinel);
        EXPECT_FALSE(ok);
    }
}

// For each part, a URL whose decoded part is exactly at the limit must pass with that length, and
// one byte more must fail. For the path, "/" plus n-1 letters makes n bytes, so 2048 includes the
// slash. The escaped case shows the limit counts decoded bytes, since each "%41" is three
// characters of URL but one byte of path.
TEST(CrackURL, EnforcesEachPartLimitOnTheDecodedText) {
    struct Case {
        String name;
        std::function<String(size_t)> url;  // a URL whose part has the given length
        size_t limit;
        std::function<const String&(const Split&)> part;
    };
    const Case cases[] = {
        {"scheme", [](size_t n) { return String(n, 's') + "://h/"; }, 32,
         [](const Split& s) -> const String& { return s.scheme; }},
        {"host", [](size_t n) { return "http://" + String(n, 'h') + "/"; }, 256,
         [](const Split& s) -> const String& { return s.host; }},
        {"user", [](size_t n) { return "http://" + String(n, 'u') + ":p@h/"; }, 128,
         [](const Split& s) -> const String& { return s.user; }},
        {"password", [](size_t n) { return "http://u:" + String(n, 'p') + "@h/"; }, 128,
         [](const Split& s) -> const String& { return s.password; }},
        {"path", [](size_t n) { return "http://h/" + String(n - 1, 'a'); }, 2048,
         [](const Split& s) -> const String& { return s.path; }},
        {"escaped path",
         [](size_t n) {
             // After decoding, the path is "/" plus n-1 "A"s, n bytes long, while the URL text is
             // nearly three times longer.
             String url = "http://h/";
             for (size_t i = 1; i < n; ++i) url += "%41";
             return url;
         },
         2048, [](const Split& s) -> const String& { return s.path; }},
        {"extra", [](size_t n) { return "http://h/?" + String(n - 1, 'q'); }, 2048,
         [](const Split& s) -> const String& { return s.extra; }},
        {"extra with fragment", [](size_t n) { return "http://h/?" + String(n - 3, 'q') + "#f"; },
         2048, [](const Split& s) -> const String& { return s.extra; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = false;
        const Split atLimit = Crack(c.url(c.limit), ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.part(atLimit).size(), c.limit);
        // Only ok is checked past the limit; the fields left on failure are covered by the
        // sentinel test.
        Crack(c.url(c.limit + 1), ok);
        EXPECT_FALSE(ok);
    }
}

// Letters, digits and the listed punctuation pass through. Space, '#', '%', '*', '+', '<', '>',
// control bytes such as 0x01, 0x1F and 0x00, and high bytes such as 0x80 and 0xFF become "%XX"
// with uppercase hex. 0x7F is kept as it is. The escaped zero byte shows the input is taken by its
// length, not up to a NUL.
TEST(EscapeUrlText, EscapesControlHighAndReservedBytes) {
    struct Case {
        String in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"?a=b&c=d/e:f~g.h_i-j!k'(l)m;n,o@p$q", "?a=b&c=d/e:f~g.h_i-j!k'(l)m;n,o@p$q"},
        {"?a b#c%d*e+f<g>", "?a%20b%23c%25d%2Ae%2Bf%3Cg%3E"},
        {String("\x01\x1f\x7f\x80\xff", 5), "%01%1F\x7f%80%FF"},
        {String("?\0", 2), "?%00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(EscapeUrlText(c.in), c.out);
    }
}

}  // namespace
