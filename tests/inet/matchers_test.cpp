// The proxy bypass list matcher and the request header list rules, without any server.
#include <gtest/gtest.h>

#include "inet/HeaderList.h"
#include "inet/ProxyBypass.h"

namespace {

using namespace inet;

// One row of the bypass table: the list text given to ProxyBypassList, the host tested against it,
// and whether that host should skip the proxy.
struct BypassCase {
    const char* List;
    const char* Host;
    bool Bypassed;
};

// The rows pin down the rules: an empty host or a list of only separators matches nothing, a plain
// entry matches only the whole name (ignoring case), '*' stands for any run of characters at
// either end or between parts, and <local> matches only names without a dot.
TEST(ProxyBypassList, MatchesWinInetSyntax) {
    const BypassCase cases[] = {
        {"127.0.0.1;", "127.0.0.1", true},  // trailing separator ignored
        {"127.0.0.1;", "", false},
        {"", "example.com", false},
        {";;  ;", "example.com", false},
        {"example.com", "EXAMPLE.com", true},
        {"example.com", "www.example.com", false},  // no implicit suffix match
        {"*.example.com", "www.example.com", true},
        {"*.example.com", "example.com", false},
        {"ms*", "msdn.test", true},
        {"*int*", "intranet", true},
        {"*int*", "printer.lan", true},
        {"*int*", "web.lan", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"10.0.*", "10.0.3.4", true},
        {"foo bar\tbaz", "baz", true},  // white space separates too
        {"foo;bar", "bar", true},
        {"<local>", "intranet", true},
        {"<local>", "intranet.corp", false},
        {"<LOCAL>", "printer", true},
        {"[::1]", "[::1]", true},
    };
    // Each row builds its own list, so nothing carries over from one row to the next.
    for (const BypassCase& c : cases) {
        EXPECT_EQ(ProxyBypassList(c.List).Matches(c.Host), c.Bypassed)
            << "list \"" << c.List << "\" host \"" << c.Host << "\"";
    }
}

TEST(ProxyBypassList, LoopbackHostsAreRecognised) {
    for (const char* host :
         {"localhost", "LOCALHOST", "localhost.", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "128.0.0.1", "127.0.0", "127.0.0.256", "localhost.example.com",
                             "mylocalhost", "1127.0.0.1", "::2"}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
}

// Flattens the list into "Name=Value|" per line in stored order, so one string comparison checks
// names, values, order and duplicates at once. An empty list gives "".
std::string Render(const HeaderList& list) {
    std::string out;
    for (const HeaderLine& line : list.Lines()) out += line.Name + "=" + line.Value + "|";
    return out;
}

// One call to HeaderList::Apply: the header text, the HTTP_ADDREQ modifier bits, and the return
// value expected.
struct HeaderStep {
    const char* Text;
    DWORD Modifiers;
    bool Ok;
};

// Steps run in order on one list. Expected is the Render output after the last step, and Name
// labels any failure.
struct HeaderCase {
    const char* Name;
    std::vector<HeaderStep> Steps;
    const char* Expected;
};

TEST(HeaderList, AddReplaceAndRemove) {
    const DWORD add = HTTP_ADDREQ_FLAG_ADD, replace = HTTP_ADDREQ_FLAG_REPLACE,
                ifNew = HTTP_ADDREQ_FLAG_ADD_IF_NEW;
    // The failing rows show Apply is all-or-nothing. In "B: 2\r\nno colon here" the valid B line
    // is not kept either, and a refused add-if-new leaves the earlier A=1 untouched.
    const HeaderCase cases[] = {
        {"add keeps order and duplicates",
         {{"A: 1\r\nB: 2\r\n", add, true}, {"a: 3\r\n", add, true}},
         "A=1|B=2|a=3|"},
        {"no modifier adds", {{"X: y", 0, true}}, "X=y|"},
        {"replace changes the first instance in place, ignoring case",
         {{"Range: bytes=5-\r\nX: 1\r\n", add, true}, {"RANGE: bytes=0-\r\n", replace, true}},
         "RANGE=bytes=0-|X=1|"},
        {"replace adds an absent header", {{"X: 1\r\n", replace, true}}, "X=1|"},
        {"replace works line by line",
         {{"A: 1\r\nRange: bytes=9-\r\n", add, true},
          {"A: 2\r\nRange: bytes=0-\r\nC: 3\r\n", replace | add, true}},
         "A=2|Range=bytes=0-|C=3|"},
        {"replace with an empty value removes",
         {{"A: 1\r\nB: 2\r\n", add, true}, {"A:\r\n", replace, true}},
         "B=2|"},
        {"removing an absent header is no error", {{"A:\r\n", replace, true}}, ""},
        {"add-if-new refuses an existing name",
         {{"A: 1\r\n", add, true}, {"a: 2\r\n", ifNew, false}},
         "A=1|"},
        {"value blanks are trimmed", {{"A:   spaced   \r\n", add, true}}, "A=spaced|"},
        {"a line without a name fails and changes nothing",
         {{"A: 1\r\n", add, true}, {"B: 2\r\nno colon here\r\n", add, false}},
         "A=1|"},
        {"an empty name fails", {{": value\r\n", add, false}}, ""},
        {"blank lines are skipped", {{"\r\nA: 1\r\n\r\n", add, true}}, "A=1|"},
    };
    for (const HeaderCase& c : cases) {
        // A fresh list per case, so each case's Expected depends only on its own steps.
        HeaderList list;
        for (const HeaderStep& step : c.Steps) {
            DWORD error = 0;
            EXPECT_EQ(list.Apply(step.Text, step.Modifiers, error), step.Ok) << c.Name;
            // A refused step must also set a nonzero code in the out parameter; which code is not
            // checked.
            if (!step.Ok) EXPECT_NE(error, 0u) << c.Name;
        }
        EXPECT_EQ(Render(list), c.Expected) << c.Name;
    }
}

}  // namespace
