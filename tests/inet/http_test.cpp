// Requests against a real nginx and the scripted fault server: the body through the pull
// buffer, header queries, request headers, ranges, broken responses and time-outs.
#include <gtest/gtest.h>
#include <memory>

#include <chrono>

#include "InetTestUtil.h"
#include "NginxServer.h"
#include "ScriptedServer.h"

namespace {

using namespace inet;
using inettest::Open;
using inettest::OpenOptions;
using inettest::Query;
using inettest::ReadAll;
using inettest::StatusCode;
using testsupport::NginxServer;
using testsupport::ScriptedServer;

// Both servers and the 3 MB body are built once per suite and shared by every test; each test
// opens its own requests against them.
class HttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        NginxServer::Options options;
        options.Tls = false;
        Nginx = std::make_unique<NginxServer>(options);
        Scripted = std::make_unique<ScriptedServer>();
        // 3 MB: larger than the body buffer, so the transfer pauses and resumes.
        Big = ScriptedServer::Body(3 * 1000 * 1000);
        // The file server must hold these files before any test runs; hello.txt's 12 bytes are the
        // Content-Length the header tests expect.
        Nginx->WriteFile("big.bin", Big);
        Nginx->WriteFile("hello.txt", "hello world\n");
    }
    static void TearDownTestSuite() {
        // Resetting the pointers stops both servers after the last test of the suite.
        Nginx.reset();
        Scripted.reset();
    }

    // Returns only whether the send succeeded; the reason for a failure is left for GetLastError.
    static bool Send(const RequestPtr& request, std::string_view headers = {},
                     std::string_view body = {}) {
        return HttpSendRequestA(request, headers, body);
    }

    static inline std::unique_ptr<NginxServer> Nginx;
    static inline std::unique_ptr<ScriptedServer> Scripted;
    static inline std::string Big;
};

TEST_F(HttpTest, GetReadsTheWholeBodyThroughSmallAndLargeBlocks) {
    // Blocks of 1000 bytes, 4096 bytes and 1 MiB make the body's end fall at different points
    // within a block, and the whole body must match in each case.
    for (const size_t block : {size_t{1000}, size_t{4096}, size_t{1 << 20}}) {
        const auto open = Open(Nginx->Url("/big.bin"));
        ASSERT_TRUE(Send(open.Request)) << GetLastError();
        EXPECT_EQ(StatusCode(open.Request), 200);
        EXPECT_EQ(Query(open.Request, HTTP_QUERY_CONTENT_LENGTH), std::to_string(Big.size()));
        const auto body = ReadAll(open.Request, block);
        ASSERT_TRUE(body.has_value()) << GetLastError();
        EXPECT_TRUE(*body == Big) << "block " << block << " size " << body->size();
        // Starts at 99, so the check proves the read after the end really wrote 0.
        DWORD read = 99;
        char extra[16];
        EXPECT_TRUE(InternetReadFile(open.Request, extra, sizeof extra, read));
        EXPECT_EQ(read, 0u) << "the end of the body keeps reading 0 bytes";
    }
}

TEST_F(HttpTest, HeaderQueriesAnswerFromTheFinalResponse) {
    const auto open = Open(Nginx->Url("/hello.txt"));
    ASSERT_TRUE(Send(open.Request));
    EXPECT_EQ(Query(open.Request, HTTP_QUERY_STATUS_CODE), "200");
    EXPECT_EQ(Query(open.Request, HTTP_QUERY_STATUS_TEXT), "OK");
    EXPECT_EQ(Query(open.Request, HTTP_QUERY_CONTENT_TYPE), "text/plain");
    EXPECT_EQ(Query(open.Request, HTTP_QUERY_CONTENT_LENGTH), "12");
    EXPECT_TRUE(Query(open.Request, HTTP_QUERY_ETAG).has_value());
    EXPECT_TRUE(Query(open.Request, HTTP_QUERY_LAST_MODIFIED).has_value());
    EXPECT_TRUE(Query(open.Request, HTTP_QUERY_DATE).has_value());
    EXPECT_FALSE(Query(open.Request, HTTP_QUERY_LOCATION).has_value());
    // The failed Location query must leave ERROR_HTTP_HEADER_NOT_FOUND as the last error.
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);

    // The raw block must start with the status line and contain exactly one empty line, at its
    // very end.
    const auto raw = Query(open.Request, HTTP_QUERY_RAW_HEADERS_CRLF);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *raw;
    EXPECT_NE(raw->find("\r\nContent-Length: 12\r\n"), std::string::npos) << *raw;
    EXPECT_EQ(raw->substr(raw->size() - 4), "\r\n\r\n") << *raw;
    EXPECT_EQ(raw->find("\r\n\r\n"), raw->size() - 4) << "one empty line, at the end";

    // A number answer, and a buffer too small for the value.
    DWORD number = 0, length = sizeof number;
    // With HTTP_QUERY_FLAG_NUMBER, the value is written into number as a DWORD instead of as text.
    EXPECT_TRUE(HttpQueryInfoA(open.Request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                               &number, length));
    EXPECT_EQ(number, 12u);
    char small[2];
    length = sizeof small;
    // Two bytes cannot hold "12" plus its terminator, so the call fails and reports 3 as the
    // length needed.
    EXPECT_FALSE(HttpQueryInfoA(open.Request, HTTP_QUERY_CONTENT_LENGTH, small, length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 3u);
    // None of the header queries may consume the body.
    EXPECT_EQ(ReadAll(open.Request), "hello world\n");
}

// index picks which instance of a repeated header to read and is advanced on success. The server
// sends one Set-Cookie here, so the second query, at index 1, finds nothing.
TEST_F(HttpTest, HeaderInstancesAreCountedByIndex) {
    const auto open = Open(Nginx->Url("/cookie/set"));
    ASSERT_TRUE(Send(open.Request));
    char buffer[4096];
    DWORD length = sizeof buffer, index = 0;
    ASSERT_TRUE(HttpQueryInfoA(open.Request, HTTP_QUERY_SET_COOKIE, buffer, length, &index));
    EXPECT_EQ(std::string(buffer, length), "brivo=1; Path=/");
    EXPECT_EQ(index, 1u);
    length = sizeof buffer;
    EXPECT_FALSE(HttpQueryInfoA(open.Request, HTTP_QUERY_SET_COOKIE, buffer, length, &index));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

TEST_F(HttpTest, HeaderValueOver4095BytesCountsAsAbsent) {
    struct Case {
        size_t Size;
        bool Present;
    };
    // A 4095-byte value fits Query's 4096-byte buffer together with its terminator. At 4096 bytes
    // or more the call fails, and Query reports that the same way as an absent header.
    for (const Case c : {Case{4095, true}, Case{4096, false}, Case{6000, false}}) {
        const auto open =
            Open(Scripted->Url("/bigheader?name=ETag&size=" + std::to_string(c.Size)));
        ASSERT_TRUE(Send(open.Request));
        const auto etag = Query(open.Request, HTTP_QUERY_ETAG);
        EXPECT_EQ(etag.has_value(), c.Present) << c.Size;
        if (etag) EXPECT_EQ(etag->size(), c.Size);
        // The raw header block holds the value and more, so it never fits here.
        EXPECT_FALSE(Query(open.Request, HTTP_QUERY_RAW_HEADERS_CRLF).has_value()) << c.Size;
    }
}

TEST_F(HttpTest, RequestHeadersAddReplaceAcceptAndNoCache) {
    OpenOptions options;
    options.Flags |= INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE;
    const auto open = Open(Nginx->Url("/headers"), options);
    ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "X-Test: first\r\nRANGE: bytes=5-\r\n",
                                       HTTP_ADDREQ_FLAG_ADD));
    ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "Range: bytes=0-\r\nX-Test: second\r\n",
                                       HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(Send(open.Request));
    const auto body = ReadAll(open.Request);
    ASSERT_TRUE(body.has_value());
    EXPECT_NE(body->find("accept=*/*\n"), std::string::npos) << *body;
    EXPECT_NE(body->find("range=bytes=0-\n"), std::string::npos) << *body;
    EXPECT_NE(body->find("x-test=second\n"), std::string::npos) << *body;
    EXPECT_NE(body->find("pragma=no-cache\n"), std::string::npos) << *body;
    EXPECT_NE(body->find("cache-control=no-cache\n"), std::string::npos) << *body;
    EXPECT_NE(body->find("user-agent=brivo-test\n"), std::string::npos) << *body;
}

TEST_F(HttpTest, RequestGoesOutAsWritten) {
    // The raw request as the server got it: one Range line after REPLACE, no Expect, no
    // libcurl Accept or form Content-Type, the POST body and the send's own header.
    OpenOptions options;
    options.Verb = "POST";
    const auto open = Open(Scripted->Url("/echo"), options);
    ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "Range: bytes=100-199\r\nX-A: 1\r\n",
                                       HTTP_ADDREQ_FLAG_ADD));
    // REPLACE swaps the added Range for "bytes=0-" and leaves X-A: 1 alone; the next ADD appends a
    // second X-A line instead of merging the two.
    ASSERT_TRUE(
        HttpAddRequestHeadersA(open.Request, "Range: bytes=0-\r\n", HTTP_ADDREQ_FLAG_REPLACE));
    ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "X-A: 2\r\n", HTTP_ADDREQ_FLAG_ADD));
    // The header handed to the send has no trailing CRLF, yet it must still arrive as its own
    // line; Content-Length 7 is the length of "a=1&b=2".
    ASSERT_TRUE(Send(open.Request, "Content-Type: application/x-www-form-urlencoded", "a=1&b=2"));
    const auto echoed = ReadAll(open.Request);
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << *echoed;
    EXPECT_NE(echoed->find("\r\nRange: bytes=0-\r\n"), std::string::npos) << *echoed;
    EXPECT_EQ(echoed->find("bytes=100-199"), std::string::npos) << *echoed;
    EXPECT_NE(echoed->find("\r\nX-A: 1\r\nX-A: 2\r\n"), std::string::npos) << *echoed;
    EXPECT_NE(echoed->find("\r\nAccept: */*\r\n"), std::string::npos) << *echoed;
    EXPECT_EQ(echoed->find("Expect"), std::string::npos) << *echoed;
    EXPECT_NE(echoed->find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos)
        << *echoed;
    EXPECT_NE(echoed->find("\r\nContent-Length: 7\r\n"), std::string::npos) << *echoed;
    // The last 11 bytes are the blank line ending the headers, followed by the 7-byte body.
    EXPECT_EQ(echoed->substr(echoed->size() - 11), "\r\n\r\na=1&b=2") << *echoed;
}

TEST_F(HttpTest, ObjectBytesThatCannotGoOnTheWireAreEscaped) {
    // The space and byte 0x80 in the path must go out as %20 and %80, with the query text kept as
    // written.
    const auto open = Open(Scripted->Url("/echo/a b\x80?q=1"));
    ASSERT_TRUE(Send(open.Request));
    const auto echoed = ReadAll(open.Request);
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->rfind("GET /echo/a%20b%80?q=1 HTTP/1.1\r\n", 0), 0u) << *echoed;
}

TEST_F(HttpTest, RangesGive206And416) {
    struct Case {
        const char* Range;
        int Status;
        const char* ContentRange;
        std::string Body;
    };
    const std::string size = std::to_string(Big.size());
    const Case cases[] = {
        {"RANGE: bytes=100-199\r\n", 206, nullptr, Big.substr(100, 100)},
        {"RANGE: bytes=2999990-\r\n", 206, nullptr, Big.substr(2999990)},
        {"RANGE: bytes=3000000-\r\n", 416, nullptr, ""},
    };
    for (const Case& c : cases) {
        const auto open = Open(Nginx->Url("/big.bin"));
        ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, c.Range, HTTP_ADDREQ_FLAG_ADD));
        ASSERT_TRUE(Send(open.Request));
        EXPECT_EQ(StatusCode(open.Request), c.Status) << c.Range;
        const auto contentRange = Query(open.Request, HTTP_QUERY_CONTENT_RANGE);
        // All three answers must carry Content-Range; only the 416 one is checked for its value.
        ASSERT_TRUE(contentRange.has_value()) << c.Range;
        if (c.Status == 416) {
            EXPECT_EQ(*contentRange, "bytes */" + size);
            // The same request sent again with the range replaced gets the whole entity.
            ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "RANGE: bytes=0-\r\n",
                                               HTTP_ADDREQ_FLAG_REPLACE));
            ASSERT_TRUE(Send(open.Request));
            EXPECT_EQ(StatusCode(open.Request), 206);
            EXPECT_EQ(Query(open.Request, HTTP_QUERY_CONTENT_LENGTH), size);
            EXPECT_EQ(ReadAll(open.Request), Big);
        } else {
            EXPECT_EQ(ReadAll(open.Request), c.Body) << c.Range;
        }
    }
}

TEST_F(HttpTest, ErrorStatusesKeepTheirBody) {
    const auto open = Open(Nginx->Url("/missing.txt"));
    ASSERT_TRUE(Send(open.Request));
    EXPECT_EQ(StatusCode(open.Request), 404);
    const auto body = ReadAll(open.Request);
    ASSERT_TRUE(body.has_value());
    EXPECT_NE(body->find("404 Not Found"), std::string::npos);
}

TEST_F(HttpTest, BrokenResponses) {
    struct Case {
        const char* Path;
        bool SendOk;
        bool ReadOk;
        std::string Body;
    };
    // "/cut" closes after 400 of 1000 bytes, so the send succeeds but the read fails. "/nolength"
    // gives no length and is read to the close, and "/ignorerange" answers the Range with the
    // whole body. The last three break the response itself, so the send fails.
    const Case cases[] = {
        {"/cut?size=1000&sent=400", true, false, ""},
        {"/nolength?size=70000", true, true, ScriptedServer::Body(70000)},
        {"/ignorerange?size=500", true, true, ScriptedServer::Body(500)},
        {"/badstatus", false, false, ""},
        {"/nostatus", false, false, ""},
        {"/postclose", false, false, ""},
    };
    for (const Case& c : cases) {
        const auto open = Open(Scripted->Url(c.Path));
        // Flags of 0 add the header without replacing anything.
        ASSERT_TRUE(HttpAddRequestHeadersA(open.Request, "Range: bytes=10-\r\n", 0));
        EXPECT_EQ(Send(open.Request), c.SendOk) << c.Path;
        if (!c.SendOk) {
            EXPECT_NE(GetLastError(), ERROR_SUCCESS) << c.Path;
            // After a failed send, neither a status nor a single body byte may be readable.
            EXPECT_FALSE(Query(open.Request, HTTP_QUERY_STATUS_CODE).has_value()) << c.Path;
            DWORD read = 0;
            char byte;
            EXPECT_FALSE(InternetReadFile(open.Request, &byte, 1, read)) << c.Path;
            continue;
        }
        const auto body = ReadAll(open.Request);
        EXPECT_EQ(body.has_value(), c.ReadOk) << c.Path;
        // The body is compared only when a read was expected to succeed and did.
        if (body && c.ReadOk) EXPECT_TRUE(*body == c.Body) << c.Path;
    }
}

TEST_F(HttpTest, ReceiveTimeoutEndsAStall) {
    struct Case {
        const char* Path;
        bool SendOk;
    };
    // With a 300 ms receive time-out, a stall before the headers fails the send, and a stall
    // inside the body fails the read. Both must end in ERROR_INTERNET_TIMEOUT and take under 3
    // seconds in all.
    for (const Case c : {Case{"/stall", false}, Case{"/stallbody?size=1000&sent=100", true}}) {
        const auto open = Open(Scripted->Url(c.Path));
        const DWORD timeout = 300;
        ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout,
                                       sizeof timeout));
        const auto start = std::chrono::steady_clock::now();
        bool failed = !Send(open.Request);
        EXPECT_EQ(failed, !c.SendOk) << c.Path;
        if (!failed) {
            const auto body = ReadAll(open.Request);
            failed = !body.has_value();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(failed) << c.Path;
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT) << c.Path;
        EXPECT_LT(took, std::chrono::seconds(3)) << c.Path;
    }
}

// The first block connects to a free loopback port with no listener; the second reuses a session
// opened with INTERNET_FLAG_OFFLINE, whose send must fail with ERROR_INTERNET_DISCONNECTED.
TEST_F(HttpTest, UnreachableAndOfflineFail) {
    {
        // A port nobody listens on.
        const int port = testsupport::FreeLoopbackPort();
        const auto open = Open("http://127.0.0.1:" + std::to_string(port) + "/");
        EXPECT_FALSE(Send(open.Request));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
    }
    {
        const auto session =
            InternetOpenA("a", INTERNET_OPEN_TYPE_DIRECT, "", "", INTERNET_FLAG_OFFLINE);
        OpenOptions options;
        options.Session = session;
        const auto open = Open(Nginx->Url("/hello.txt"), options);
        EXPECT_FALSE(Send(open.Request));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_DISCONNECTED);
    }
    DWORD state = 0, length = sizeof state;
    // A nullptr handle queries the process-wide state, and the offline session must not have set
    // it to disconnected-by-user.
    ASSERT_TRUE(InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, length));
    EXPECT_EQ(state & INTERNET_STATE_DISCONNECTED_BY_USER, 0u);
}

// The first request's body is read to its end so that its cookie is stored in that session. A
// later request in the same session sends the cookie back, INTERNET_FLAG_NO_COOKIES keeps it from
// being sent, and a fresh session has none.
TEST_F(HttpTest, CookiesStayInTheirSessionUnlessSwitchedOff) {
    const auto first = Open(Nginx->Url("/cookie/set"));
    ASSERT_TRUE(Send(first.Request));
    ASSERT_TRUE(ReadAll(first.Request).has_value());
    struct Case {
        bool SameSession;
        DWORD Flags;
        const char* Expected;
    };
    for (const Case c :
         {Case{true, 0, "cookie=brivo=1\n"}, Case{true, INTERNET_FLAG_NO_COOKIES, "cookie=\n"},
          Case{false, 0, "cookie=\n"}}) {
        OpenOptions options;
        options.Flags |= c.Flags;
        if (c.SameSession) options.Session = first.Session;
        const auto open = Open(Nginx->Url("/cookie/show"), options);
        ASSERT_TRUE(Send(open.Request));
        EXPECT_EQ(ReadAll(open.Request), c.Expected) << c.SameSession << " " << c.Flags;
    }
}

}  // namespace
