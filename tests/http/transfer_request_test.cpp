// What the request carries and how the answer's headers steer the transfer: byte ranges and
// their recovery, verbs and form data, extra headers, header information, redirects and the
// certificate checks.
#include <gtest/gtest.h>

#include "transfer_fixture.h"

namespace transfertest {
namespace {

// RequestTest adds nothing to TransferTest; it only groups the request tests.
class RequestTest : public TransferTest {};

// ---- Ranges ----

TEST_F(RequestTest, RangeHeaderText) {
    struct Case {
        uint32_t Start, End;
        const char* Header;
    };
    // An End of 0 sends the open form "start-"; with an end both bounds go out, and the end is
    // inclusive, so 100-199 asks for 100 bytes.
    for (const Case& c :
         {Case{100, 199, "RANGE: bytes=100-199\r\n"}, Case{100, 0, "RANGE: bytes=100-\r\n"}}) {
        SCOPED_TRACE(c.Header);
        // The scripted /echo scenario answers with the request it received, which is why the
        // request's header text is looked for in the body.
        http->URL = Scripted().Url("/echo");
        const Log result = Run(c.Start, c.End);
        EXPECT_NE(result.Body.find(c.Header), std::string::npos) << result.Body;
    }
    // Without a range no range header goes out.
    http->URL = Scripted().Url("/echo");
    const Log plain = Run();
    EXPECT_EQ(plain.Body.find("ange:"), std::string::npos) << plain.Body;
}

TEST_F(RequestTest, RangesAndTheAnswersToThem) {
    Nginx().WriteFile("range/3000.bin", Pattern(3000));
    const std::string full = Pattern(3000);
    struct Case {
        const char* Name;
        std::string Url;
        uint32_t Start, End;
        Events Outcome;
        int FileSize;
        int HeaderLength;  // OnHeaderInfo's ContentLength of the answer that was read; -1: none
        std::string Body;
    };
    // With an open range the reported FileSize and ContentLength are the whole file's 3000, not
    // the 2900 bytes that arrive; a 200 answer that is longer than the 100 asked for ends as
    // ConnLost; a 416 is retried once without a range, while a 416 for a start at or past the end
    // raises no OnHeaderInfo and ends as OutputFileError.
    const std::vector<Case> cases = {
        {"206 for a range with an end",
         Nginx().Url("/range/3000.bin"),
         100,
         199,
         {"Done"},
         200,
         200,
         full.substr(100, 100)},
        {"206 for a range to the end",
         Nginx().Url("/range/3000.bin"),
         100,
         0,
         {"Done"},
         3000,
         3000,
         full.substr(100)},
        {"200 ignoring a range without end",
         Scripted().Url("/ignorerange?size=3000"),
         100,
         0,
         {"Done"},
         3000,
         3000,
         full},
        {"200 ignoring a range with an end: longer than asked",
         Scripted().Url("/ignorerange?size=3000"),
         100,
         199,
         {"ConnLost", "AnyError"},
         100,
         100,
         full},
        {"416: restarted once without a range",
         Scripted().Url("/range416?size=3000"),
         100,
         0,
         {"Done"},
         3000,
         3000,
         full},
        {"416 with the start at the end",
         Nginx().Url("/range/3000.bin"),
         3000,
         0,
         {"AnyError", "OutputFileError"},
         -1,
         -1,
         ""},
        {"416 with the start beyond the end",
         Nginx().Url("/range/3000.bin"),
         5000,
         0,
         {"AnyError", "OutputFileError"},
         -1,
         -1,
         ""},
    };
    // The handler is set once for all cases; each case still expects exactly one record of its
    // own.
    WatchHeaderInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url;
        const Log result = Run(c.Start, c.End);
        EXPECT_EQ(result.Outcome, c.Outcome);
        // A FileSize of -1 skips the size check, which the 416 failures use.
        if (c.FileSize >= 0) EXPECT_EQ(result.FileSize, c.FileSize);
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing kilobytes of binary;
        // only the size is shown.
        EXPECT_TRUE(result.Body == c.Body) << result.Body.size() << " bytes";
        if (c.HeaderLength >= 0) {
            ASSERT_EQ(result.HeaderInfo.size(), 1u);
            EXPECT_EQ(result.HeaderInfo[0].ContentLength, c.HeaderLength);
        } else {
            EXPECT_TRUE(result.HeaderInfo.empty());
        }
    }
}

// Run without arguments still sends the range set on the Range property: StartRange 900 with no
// end gives the last 100 bytes, while FileSize is the whole 1000, as with the open range above.
TEST_F(RequestTest, RangePropertyIsUsedWithoutExplicitRange) {
    Nginx().WriteFile("range/prop.bin", Pattern(1000));
    http->URL = Nginx().Url("/range/prop.bin");
    http->Range().StartRange = 900;
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(result.FileSize, 1000);
    EXPECT_TRUE(result.Body == Pattern(1000).substr(900));
}

// ---- Verbs, form data and extra headers ----

TEST_F(RequestTest, VerbRulesAndFormData) {
    struct Case {
        TacHTTPRequestMethod Method;
        const char* Data;
        const char* RequestLine;
        bool FormType;
        const char* BodyEnd;
    };
    // rmAutoDetect posts only when POSTData is non-empty; rmGET drops the data, so the request
    // ends right after its headers; rmPOST with no data still sends the form type with
    // Content-Length 0.
    const Case cases[] = {
        {rmAutoDetect, "a=1&b=two+2", "POST /echo ", true, "\r\n\r\na=1&b=two+2"},
        {rmAutoDetect, "", "GET /echo ", false, "\r\n\r\n"},
        {rmGET, "a=1", "GET /echo ", false, "\r\n\r\n"},
        {rmPOST, "", "POST /echo ", true, "Content-Length: 0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.RequestLine + std::string(c.Data));
        http->URL = Scripted().Url("/echo");
        http->RequestMethod = c.Method;
        http->POSTData = c.Data;
        const Log result = Run();
        ASSERT_EQ(result.Outcome, Events{"Done"});
        // rfind with position 0 is a starts-with test: the request line must begin the echoed
        // request.
        EXPECT_EQ(result.Body.rfind(c.RequestLine, 0), 0u) << result.Body;
        EXPECT_EQ(result.Body.find("Content-Type: application/x-www-form-urlencoded\r\n") !=
                      std::string::npos,
                  c.FormType)
            << result.Body;
        EXPECT_NE(result.Body.find(c.BodyEnd), std::string::npos) << result.Body;
        // A request sent as GET carries no Content-Length at all.
        if (!c.FormType) EXPECT_EQ(result.Body.find("Content-Length"), std::string::npos);
    }
}

TEST_F(RequestTest, RequestCarriesSettingsAndExtraHeaders) {
    // The URL holds a space, a '+', a lone '%' and the byte 0x80; the request line expects each of
    // them percent-encoded, while '/', '?', '=' and '&' stay as they are.
    http->URL = Scripted().Url("/echo/a b?q=1 2+3%&x=\x80");
    http->AddHeaders().Add("X-Test: one");
    http->AddHeaders().Add("X-Other: two");
    http->Agent = "[-=Velmora Updater=-]";
    http->AcceptTypes = "*/*";
    http->Referer = "http://example.invalid/from";
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    const std::string& head = result.Body;
    EXPECT_EQ(head.rfind("GET /echo/a%20b?q=1%202%2B3%25&x=%80 HTTP/1.1\r\n", 0), 0u) << head;
    // Each extra header and each setting must appear as its own line ending in CRLF.
    for (const char* line :
         {"X-Test: one\r\n", "X-Other: two\r\n", "User-Agent: [-=Velmora Updater=-]\r\n",
          "Accept: */*\r\n", "Referer: http://example.invalid/from\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line << head;
}

TEST_F(RequestTest, CacheOptionsAskForAFreshCopyUnlessARangeIsActive) {
    struct Case {
        const char* Name;
        TacCacheOptions Options;
        uint32_t Start;
        bool NoCache;  // "Pragma: no-cache" and "Cache-Control: no-cache" are sent
    };
    // coPragmaNoCache asks for a fresh copy only when no range is active, coAlwaysReload asks even
    // with one, and the defaults send neither header.
    const Case cases[] = {
        {"defaults", TacCacheOptions::FromBits(kDefaultCacheOptions), 0, false},
        {"no-cache pragma", TacCacheOptions{coPragmaNoCache}, 0, true},
        {"no-cache pragma with a range", TacCacheOptions{coPragmaNoCache}, 10, false},
        {"always reload", TacCacheOptions{coAlwaysReload}, 0, true},
        {"always reload with a range", TacCacheOptions{coAlwaysReload}, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = Scripted().Url("/echo");
        http->CacheOptions = c.Options;
        // A Start of 0 means no range; any other start sends an open range from it.
        const Log result = Run(c.Start, 0);
        EXPECT_EQ(result.Body.find("Pragma: no-cache\r\n") != std::string::npos, c.NoCache);
        EXPECT_EQ(result.Body.find("Cache-Control: no-cache\r\n") != std::string::npos, c.NoCache);
    }
}

TEST_F(RequestTest, WorkingOfflineReachesNoHost) {
    http->URL = Scripted().Url("/echo");
    http->WorkOffline = true;
    // With WorkOffline set, the run fails as HostUnreachable; Events are compared in order, so
    // AnyError must come second.
    EXPECT_EQ(Run().Outcome, (Events{"HostUnreachable", "AnyError"}));
}

TEST_F(RequestTest, MalformedExtraHeaderEndsAsOutputFileError) {
    http->URL = Scripted().Url("/echo");
    http->AddHeaders().Add("no colon here");
    const Log result = Run();
    // An extra header without a colon fails the run, here with AnyError before OutputFileError.
    EXPECT_EQ(result.Outcome, (Events{"AnyError", "OutputFileError"}));
}

// ---- Header information ----

TEST_F(RequestTest, HeaderInfoCarriesTheAnswersHeaders) {
    Nginx().WriteFile("info/data.txt", "hello");
    http->URL = Nginx().Url("/info/data.txt");
    WatchHeaderInfo();
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    ASSERT_EQ(result.HeaderInfo.size(), 1u);
    const HeaderInfoRecord& info = result.HeaderInfo[0];
    EXPECT_EQ(info.ErrorCode, 200);
    EXPECT_EQ(info.ContentType, "text/plain");
    EXPECT_EQ(info.ContentLength, 5);
    EXPECT_EQ(info.Raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(info.Raw.substr(info.Raw.size() - 4), "\r\n\r\n");
    // ETag must hold the header's value exactly as it stands in Raw, between the CRLF before the
    // name and the one after the value.
    EXPECT_NE(info.Raw.find("\r\nETag: " + info.ETag + "\r\n"), std::string::npos);
    EXPECT_FALSE(info.ETag.empty());
    EXPECT_GT(info.Date, 40000.0);
    // The file is written just before the request, so its Last-Modified lies within 1.0 of the
    // answer's Date; Expires reads 0.0 here.
    EXPECT_LT(std::abs(info.Date - info.LastModified), 1.0);
    EXPECT_EQ(info.Expires, 0.0);
    EXPECT_EQ(info.Location, "");
}

// A header block of 5000 bytes still raises OnHeaderInfo and lets the transfer finish; only its
// Raw text comes through empty.
TEST_F(RequestTest, RawHeadersLongerThanTheBufferCountAsAbsent) {
    http->URL = Scripted().Url("/bigheader?size=5000");
    WatchHeaderInfo();
    const Log result = Run();
    ASSERT_EQ(result.HeaderInfo.size(), 1u);
    EXPECT_EQ(result.HeaderInfo[0].Raw, "");
    EXPECT_EQ(result.Outcome, Events{"Done"});
}

TEST_F(RequestTest, HeaderInfoStoppingTheDownloadGivesOnlyDoneInterrupted) {
    Nginx().WriteFile("info/stop.bin", Pattern(50000));
    http->URL = Nginx().Url("/info/stop.bin");
    // The false passed here makes the header handler stop the download: the run ends as
    // DoneInterrupted alone, with no progress and HeaderInfo as the only notice.
    WatchHeaderInfo(false);
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"DoneInterrupted"});
    EXPECT_TRUE(result.Progress.empty());
    EXPECT_EQ(result.Notices, Events{"HeaderInfo"});
}

// ---- Redirects ----

TEST_F(RequestTest, Redirects) {
    Nginx().WriteFile("redir/file.bin", Pattern(4000));
    // The TLS server with the valid certificate, whose /to-http path sends the client on to plain
    // http.
    const std::string https = Nginx().TlsUrl("valid", "/to-http/redir/file.bin");
    struct Case {
        const char* Name;
        std::string Url;
        TacInternetOptions Options;
        Events Outcome;
        int ErrorCode;
        const char* Location;
    };
    // Every case keeps ioKeepConnection; the options that a case tests are added to it with +.
    const TacInternetOptions keep{ioKeepConnection};
    // Without ioNoAutoRedirect a 301 or 307 is followed; with it the 302 surfaces as HTTPError
    // carrying its Location. A redirect from https to http is refused unless
    // ioIgnoreRedirectToHTTP is set. A chain of 20 is followed to the end, while the endless loop
    // stops with a 302 still pointing into /loop/.
    const std::vector<Case> cases = {
        {"301 followed", Nginx().Url("/r301/redir/file.bin"), keep, {"Done"}, 0, ""},
        {"307 followed", Nginx().Url("/r307/redir/file.bin"), keep, {"Done"}, 0, ""},
        {"not followed",
         Nginx().Url("/r302/redir/file.bin"),
         keep + TacInternetOptions{ioNoAutoRedirect},
         {"HTTPError", "AnyError"},
         302,
         "/redir/file.bin"},
        {"http to https", Nginx().Url("/to-https/redir/file.bin"), keep, {"Done"}, 0, ""},
        {"https to http refused", https, keep, {"HTTPError", "AnyError"}, 302, "http://"},
        {"https to http allowed",
         https,
         keep + TacInternetOptions{ioIgnoreRedirectToHTTP},
         {"Done"},
         0,
         ""},
        {"a chain of 20", Scripted().Url("/chain/20"), keep, {"Done"}, 0, ""},
        {"endless redirects stop",
         Scripted().Url("/loop/0"),
         keep,
         {"HTTPError", "AnyError"},
         302,
         "/loop/"},
    };
    WatchHeaderInfo();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url;
        http->InternetOptions = c.Options;
        const Log result = Run();
        EXPECT_EQ(result.Outcome, c.Outcome);
        // Failing cases check the code and the Location in the single header record; the chain's
        // body is not the 4000-byte pattern, so its body check is skipped.
        if (c.ErrorCode != 0) {
            EXPECT_EQ(result.ErrorCode, c.ErrorCode);
            ASSERT_EQ(result.HeaderInfo.size(), 1u);
            EXPECT_NE(result.HeaderInfo[0].Location.find(c.Location), std::string::npos);
        } else if (c.Url.find("chain") == std::string::npos) {
            EXPECT_TRUE(result.Body == Pattern(4000));
        }
    }
}

// ---- Certificate checks ----

TEST_F(RequestTest, EachCertificateFlagLiftsOnlyItsOwnCheck) {
    Nginx().WriteFile("tls/file.txt", "secure");
    const TacInternetOptions none;
    const TacInternetOptions name{ioIgnoreCertificateInvalid};
    const TacInternetOptions date{ioIgnoreCertificateDateInvalid};
    const TacInternetOptions ca{ioIgnoreUnknownCertificateAuthority};
    struct Case {
        const char* Kind;
        TacInternetOptions Options;
        bool Passes;
    };
    // Each broken certificate passes only with its own flag, and the other two flags together do
    // not help; the expired one from an unknown authority needs both the date and the authority
    // flag.
    const Case cases[] = {
        {"valid", none, true},
        {"wrongname", none, false},
        {"wrongname", name, true},
        {"wrongname", date + ca, false},
        {"expired", none, false},
        {"expired", date, true},
        {"expired", name + ca, false},
        {"unknownca", none, false},
        {"unknownca", ca, true},
        {"unknownca", name + date, false},
        {"expiredunknown", date, false},
        {"expiredunknown", ca, false},
        {"expiredunknown", date + ca, true},
    };
    for (const Case& c : cases) {
        // ToBits puts the option set into the trace as one number, so a failure names its
        // combination.
        SCOPED_TRACE(std::string(c.Kind) + " options " + std::to_string(c.Options.ToBits()));
        http->URL = Nginx().TlsUrl(c.Kind, "/tls/file.txt");
        http->InternetOptions = c.Options;
        const Log result = Run();
        if (c.Passes) {
            EXPECT_EQ(result.Outcome, Events{"Done"});
            EXPECT_EQ(result.Body, "secure");
        } else {
            // A refused certificate ends the run as HostUnreachable followed by AnyError.
            EXPECT_EQ(result.Outcome, (Events{"HostUnreachable", "AnyError"}));
        }
    }
}

}  // namespace
}  // namespace transfertest
