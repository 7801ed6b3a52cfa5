// Redirects (followed, refused, limited, across http and https) and authentication with a
// server (401) and a proxy (407), against nginx, squid and the scripted server.
#include <gtest/gtest.h>
#include <memory>

#include "InetTestUtil.h"
#include "NginxServer.h"
#include "ScriptedServer.h"
#include "SquidProxy.h"

namespace {

using namespace inet;
using inettest::Open;
using inettest::OpenOptions;
using inettest::Query;
using inettest::ReadAll;
using inettest::StatusCode;
using testsupport::NginxServer;
using testsupport::ScriptedServer;
using testsupport::SquidProxy;

// Redirect notices of the current test (the status routine runs on the calling thread).
std::vector<std::string> gRedirects;

void RecordRedirects(void*, void*, DWORD status, void* info, DWORD length) {
    if (status != INTERNET_STATUS_REDIRECT) return;
    const char* text = static_cast<const char*>(info);
    EXPECT_EQ(text[length - 1], '\0') << "the length counts the terminating zero";
    gRedirects.emplace_back(text, length - 1);
}

// One nginx and one scripted server are shared by every test in the suite. They start once in
// SetUpTestSuite and stop in TearDownTestSuite.
class RedirectAuthTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        Nginx = std::make_unique<NginxServer>();
        Scripted = std::make_unique<ScriptedServer>();
        Nginx->WriteFile("hello.txt", "hello world\n");
        Nginx->WriteFile("protected/secret.txt", "the secret\n");
        // The https cases need nginx's CA file set for the client. TearDownTestSuite calls this
        // again before the servers stop.
        SetCertificateAuthorityFile(NginxServer::CAFile());
    }
    static void TearDownTestSuite() {
        SetCertificateAuthorityFile("");
        Nginx.reset();
        Scripted.reset();
    }
    // gRedirects is global, so each test starts with it empty. Tests that send several requests
    // clear it again themselves.
    void SetUp() override { gRedirects.clear(); }

    // ORs the flags into the OpenOptions defaults rather than replacing them. It also installs
    // RecordRedirects, so every request opened with these options fills gRedirects.
    static OpenOptions WithFlags(DWORD flags) {
        OpenOptions options;
        options.Flags |= flags;
        options.Callback = RecordRedirects;
        return options;
    }

    static inline std::unique_ptr<NginxServer> Nginx;
    static inline std::unique_ptr<ScriptedServer> Scripted;
};

TEST_F(RedirectAuthTest, RedirectsAreFollowedOrAnswered) {
    struct Case {
        std::string Url;
        DWORD Flags;
        int Status;
        std::vector<std::string> Redirects;
        std::string Body;  // checked when not empty
    };
    // The final target that every followed redirect to the plain file should report.
    const std::string hello = Nginx->Url("/hello.txt");
    const std::string tlsHello = Nginx->TlsUrl("valid", "/hello.txt");
    const Case cases[] = {
        {Nginx->Url("/r301/hello.txt"), 0, 200, {hello}, "hello world\n"},
        {Nginx->Url("/r302/hello.txt"), 0, 200, {hello}, "hello world\n"},
        {Nginx->Url("/r303/hello.txt"), 0, 200, {hello}, "hello world\n"},
        {Nginx->Url("/r307/hello.txt"), 0, 200, {hello}, "hello world\n"},
        {Nginx->Url("/r308/hello.txt"), 0, 200, {hello}, "hello world\n"},
        {Nginx->Url("/r302/r301/hello.txt"), 0, 200, {Nginx->Url("/r301/hello.txt"), hello}, ""},
        {Nginx->Url("/r302/hello.txt"), INTERNET_FLAG_NO_AUTO_REDIRECT, 302, {}, ""},
        // http -> https is always followed.
        {Nginx->Url("/to-https/hello.txt"), 0, 200, {tlsHello}, "hello world\n"},
        // https -> http only with consent; otherwise the redirect is the answer.
        {Nginx->TlsUrl("valid", "/to-http/hello.txt"), 0, 302, {}, ""},
        {Nginx->TlsUrl("valid", "/to-http/hello.txt"),
         INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP,
         200,
         {hello},
         "hello world\n"},
        // A redirect to a scheme other than http(s) is the answer.
        {Scripted->Url("/redirect?code=302&to=ftp://127.0.0.1/x"), 0, 302, {}, ""},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each case's notices are compared alone.
        gRedirects.clear();
        const auto open = Open(c.Url, WithFlags(c.Flags));
        // A refused redirect is not a failed send: HttpSendRequestA still succeeds, and the
        // refusal shows as status 302 with no redirect notice.
        ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {})) << c.Url << " " << GetLastError();
        EXPECT_EQ(StatusCode(open.Request), c.Status) << c.Url;
        EXPECT_EQ(gRedirects, c.Redirects) << c.Url;
        // When a 302 is the answer, its Location header must stay readable so the caller can act
        // on it.
        if (c.Status == 302) EXPECT_TRUE(Query(open.Request, HTTP_QUERY_LOCATION)) << c.Url;
        if (!c.Body.empty()) EXPECT_EQ(ReadAll(open.Request), c.Body) << c.Url;
    }
}

// /chain/20 needs exactly twenty hops and ends at 200 with "done". /loop/0 never ends, so after
// twenty followed hops the response from /loop/20 is returned as is: a 302 pointing at /loop/21.
TEST_F(RedirectAuthTest, AtMostTwentyRedirectsThenTheLastOneIsTheAnswer) {
    {
        const auto open = Open(Scripted->Url("/chain/20"), WithFlags(0));
        ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
        EXPECT_EQ(StatusCode(open.Request), 200);
        EXPECT_EQ(gRedirects.size(), 20u);
        EXPECT_EQ(ReadAll(open.Request), "done");
    }
    gRedirects.clear();
    {
        const auto open = Open(Scripted->Url("/loop/0"), WithFlags(0));
        ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
        EXPECT_EQ(StatusCode(open.Request), 302);
        EXPECT_EQ(gRedirects.size(), 20u);
        EXPECT_EQ(Query(open.Request, HTTP_QUERY_LOCATION), "/loop/21");
    }
}

// A POST redirected by 303 or 302 must reach /echo as a GET without its body, while a 307 resends
// the POST with the body. The echo reply shows the request line received and whether "payload"
// came along.
TEST_F(RedirectAuthTest, PostBecomesGetOn303AndStaysPostOn307) {
    struct Case {
        int Code;
        const char* RequestLine;
        bool BodyKept;
    };
    for (const Case c :
         {Case{303, "GET /echo HTTP/1.1", false}, Case{302, "GET /echo HTTP/1.1", false},
          Case{307, "POST /echo HTTP/1.1", true}}) {
        OpenOptions options = WithFlags(0);
        options.Verb = "POST";
        const auto open =
            Open(Scripted->Url("/redirect?code=" + std::to_string(c.Code) + "&to=/echo"), options);
        ASSERT_TRUE(HttpSendRequestA(open.Request, "Content-Type: text/plain", "payload"));
        const auto echoed = ReadAll(open.Request);
        ASSERT_TRUE(echoed.has_value());
        // rfind with position 0 only tests whether the echo starts with the expected request line.
        EXPECT_EQ(echoed->rfind(c.RequestLine, 0), 0u) << c.Code << "\n" << *echoed;
        EXPECT_EQ(echoed->find("payload") != std::string::npos, c.BodyKept) << c.Code;
    }
}

// After a 401, credentials set on the same request handle are used when that handle is sent again.
// A wrong password gives 401 again, and the right one gives 200 with the file.
TEST_F(RedirectAuthTest, ServerAsksForCredentialsAndGetsThemOnTheSameRequest) {
    const auto open = Open(Nginx->Url("/protected/secret.txt"));
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
    EXPECT_EQ(StatusCode(open.Request), 401);
    EXPECT_EQ(Query(open.Request, HTTP_QUERY_WWW_AUTHENTICATE),
              std::string("Basic realm=\"") + NginxServer::kRealm + "\"");
    ASSERT_TRUE(ReadAll(open.Request).has_value()) << "the error page is a body";

    struct Attempt {
        const char* User;
        const char* Password;
        int Status;
    };
    // Both attempts reuse the one open request, so the second proves new options replace the old
    // ones.
    for (const Attempt a : {Attempt{NginxServer::kUser, "wrong", 401},
                            Attempt{NginxServer::kUser, NginxServer::kPassword, 200}}) {
        ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_USERNAME, a.User,
                                       static_cast<DWORD>(strlen(a.User))));
        ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_PASSWORD, a.Password,
                                       static_cast<DWORD>(strlen(a.Password))));
        ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
        EXPECT_EQ(StatusCode(open.Request), a.Status) << a.Password;
    }
    EXPECT_EQ(ReadAll(open.Request), "the secret\n");
}

// Credentials given at open time: with no flags a single send ends at 200. With
// INTERNET_FLAG_NO_AUTH the same credentials are not used, and the 401 stands.
TEST_F(RedirectAuthTest, ConnectionCredentialsAndNoAuth) {
    struct Case {
        DWORD Flags;
        int Status;
    };
    for (const Case c : {Case{0, 200}, Case{INTERNET_FLAG_NO_AUTH, 401}}) {
        OpenOptions options = WithFlags(c.Flags);
        options.User = NginxServer::kUser;
        options.Password = NginxServer::kPassword;
        const auto open = Open(Nginx->Url("/protected/secret.txt"), options);
        ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
        EXPECT_EQ(StatusCode(open.Request), c.Status) << c.Flags;
    }
}

TEST_F(RedirectAuthTest, CredentialsDoNotFollowARedirectToAnotherHost) {
    // 127.0.0.1 sends the client to localhost (another host name), which asks for them.
    OpenOptions options = WithFlags(0);
    options.User = NginxServer::kUser;
    options.Password = NginxServer::kPassword;
    const std::string target =
        "http://localhost:" + std::to_string(Nginx->Port()) + "/protected/secret.txt";
    const auto open = Open(Scripted->Url("/redirect?code=302&to=" + target), options);
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
    // The redirect itself is followed and reported. Because localhost is another host name than
    // the one the credentials were given for, they are withheld and the 401 stands.
    EXPECT_EQ(gRedirects, std::vector<std::string>{target});
    EXPECT_EQ(StatusCode(open.Request), 401);
}

// Adds a squid proxy to the inherited servers. Setup starts the base servers first, and teardown
// stops squid before them.
class ProxyTest : public RedirectAuthTest {
  protected:
    static void SetUpTestSuite() {
        RedirectAuthTest::SetUpTestSuite();
        Squid = std::make_unique<SquidProxy>();
    }
    static void TearDownTestSuite() {
        Squid.reset();
        RedirectAuthTest::TearDownTestSuite();
    }
    // Every request is sent to squid unless the host matches bypass, which is empty by default.
    static OpenOptions ThroughProxy(const std::string& bypass = "") {
        OpenOptions options;
        options.AccessType = INTERNET_OPEN_TYPE_PROXY;
        options.Proxy = Squid->HostPort();
        options.Bypass = bypass;
        return options;
    }
    // Pairs squid's host name with nginx's port, so the URL only works when the request really
    // goes through the proxy.
    std::string ProxiedUrl(const std::string& path) const {
        return std::string("http://") + SquidProxy::kHostName + ":" +
               std::to_string(Nginx->Port()) + path;
    }
    static inline std::unique_ptr<SquidProxy> Squid;
};

// The first send gets 407 with a Proxy-Authenticate header. Proxy credentials set on the same
// request make the resend succeed.
TEST_F(ProxyTest, ProxyAsksForCredentialsAndGetsThemOnTheSameRequest) {
    const auto open = Open(ProxiedUrl("/hello.txt"), ThroughProxy());
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {})) << GetLastError();
    EXPECT_EQ(StatusCode(open.Request), 407);
    EXPECT_TRUE(Query(open.Request, HTTP_QUERY_PROXY_AUTHENTICATE).has_value());
    const std::string user = SquidProxy::kUser, password = SquidProxy::kPassword;
    ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_PROXY_USERNAME, user.c_str(),
                                   static_cast<DWORD>(user.size())));
    ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_PROXY_PASSWORD, password.c_str(),
                                   static_cast<DWORD>(password.size())));
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
    EXPECT_EQ(StatusCode(open.Request), 200);
    // Only squid can resolve brivo.test, so this body came through it.
    EXPECT_EQ(ReadAll(open.Request), "hello world\n");
}

// Each list matches the host: exactly, by a suffix wildcard, or by a prefix wildcard after
// <local>. The client then resolves the name itself and the send fails with
// ERROR_INTERNET_NAME_NOT_RESOLVED.
TEST_F(ProxyTest, BypassedAndLoopbackHostsGoDirect) {
    // Bypassed: brivo.test is then resolved here, where no name server knows it.
    for (const char* bypass : {"brivo.test", "*.test", "<local> ;brivo*"}) {
        const auto open = Open(ProxiedUrl("/hello.txt"), ThroughProxy(bypass));
        EXPECT_FALSE(HttpSendRequestA(open.Request, {}, {})) << bypass;
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_NAME_NOT_RESOLVED) << bypass;
    }
    // Loopback never uses the proxy (which would answer 407).
    const auto open = Open(Nginx->Url("/hello.txt"), ThroughProxy());
    ASSERT_TRUE(HttpSendRequestA(open.Request, {}, {}));
    EXPECT_EQ(StatusCode(open.Request), 200);
}

}  // namespace
