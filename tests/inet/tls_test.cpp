// Certificate checks against nginx with the test certificates: each ignore flag lifts only its
// own check, and a leniently verified connection never serves a strict request.
#include <gtest/gtest.h>
#include <memory>

#include "InetTestUtil.h"
#include "NginxServer.h"

namespace {

using namespace inet;
using inettest::Open;
using inettest::OpenOptions;
using inettest::ReadAll;
using inettest::StatusCode;
using testsupport::NginxServer;

// Fetch passes this bit and kIgnoreDate to Open as request flags.
constexpr DWORD kIgnoreName = INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
constexpr DWORD kIgnoreDate = INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
// Fetch checks this bit on its own and turns it into the SECURITY_FLAGS option on the request, so
// it never reaches Open's flags.
constexpr DWORD kIgnoreCA = 0x1;  // stands for SECURITY_FLAG_IGNORE_UNKNOWN_CA (an option)

class TlsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // One nginx with TLS serves every test in the suite, and each certificate kind is reached
        // through TlsUrl.
        Nginx = std::make_unique<NginxServer>();
        Nginx->WriteFile("hello.txt", "hello world\n");
        // Without the test authority even the "valid" server fails as an unknown CA, as
        // WithoutTheTestAuthorityEvenTheValidServerIsUnknown shows.
        SetCertificateAuthorityFile(NginxServer::CAFile());
    }
    static void TearDownTestSuite() {
        // Drops the test authority before the server goes away, so suites that run later do not
        // inherit it.
        SetCertificateAuthorityFile("");
        Nginx.reset();
    }

    // Sends a GET to the kind's server with the leniency asked for; the error number or 0.
    static DWORD Fetch(const std::string& kind, DWORD leniency, const SessionPtr& session = {}) {
        OpenOptions options;
        // Only the name and date bits are open flags, so the CA bit is masked out here and applied
        // below.
        options.Flags |= leniency & (kIgnoreName | kIgnoreDate);
        options.Session = session;
        const auto open = Open(Nginx->TlsUrl(kind, "/hello.txt"), options);
        // The security option is set on the opened request before the send, because the
        // certificate is checked during HttpSendRequestA.
        if ((leniency & kIgnoreCA) != 0) {
            const DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            EXPECT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_SECURITY_FLAGS, &flags,
                                           sizeof flags));
        }
        // A refused certificate makes the send fail, and GetLastError gives the
        // ERROR_INTERNET_SEC_* or INVALID_CA number that the cases compare against.
        if (!HttpSendRequestA(open.Request, {}, {})) return GetLastError();
        // A 0 result also means a full 200 answer with the file's body, not just an accepted
        // handshake.
        EXPECT_EQ(StatusCode(open.Request), 200);
        EXPECT_EQ(ReadAll(open.Request), "hello world\n");
        return 0;
    }

    static inline std::unique_ptr<NginxServer> Nginx;
};

TEST_F(TlsTest, EachIgnoreFlagLiftsOnlyItsOwnCheck) {
    struct Case {
        const char* Kind;
        DWORD Leniency;
        DWORD Error;  // 0: the request succeeds
    };
    const DWORD name = ERROR_INTERNET_SEC_CERT_CN_INVALID,
                date = ERROR_INTERNET_SEC_CERT_DATE_INVALID, ca = ERROR_INTERNET_INVALID_CA;
    // Each certificate kind is tried with no leniency, which gives its error, with its own flag,
    // which succeeds, and with the other flags, which still give its error. "expiredunknown" has
    // two faults: lifting one still reports the other, and only both flags together succeed.
    const Case cases[] = {
        {"valid", 0, 0},
        {"valid", kIgnoreName | kIgnoreDate | kIgnoreCA, 0},
        {"wrongname", 0, name},
        {"wrongname", kIgnoreName, 0},
        {"wrongname", kIgnoreDate | kIgnoreCA, name},
        {"expired", 0, date},
        {"expired", kIgnoreDate, 0},
        {"expired", kIgnoreName | kIgnoreCA, date},
        {"unknownca", 0, ca},
        {"unknownca", kIgnoreCA, 0},
        {"unknownca", kIgnoreName | kIgnoreDate, ca},
        {"expiredunknown", kIgnoreCA, date},
        {"expiredunknown", kIgnoreDate, ca},
        {"expiredunknown", kIgnoreCA | kIgnoreDate, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fetch(c.Kind, c.Leniency), c.Error) << c.Kind << " leniency " << c.Leniency;
    }
}

TEST_F(TlsTest, LenientConnectionsAreNotReusedForStrictRequests) {
    // All six fetches share one session, so a connection opened leniently could be offered to the
    // next request to the same server.
    const SessionPtr session = InternetOpenA("t", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    // Two rounds, so in the second round every lenient fetch also follows a strict failure on the
    // same session.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(Fetch("unknownca", kIgnoreCA, session), 0u) << round;
        // Same server right after the lenient success; it must still fail, so the lenient
        // connection was not reused.
        EXPECT_EQ(Fetch("unknownca", 0, session), ERROR_INTERNET_INVALID_CA) << round;
        EXPECT_EQ(Fetch("expired", kIgnoreDate, session), 0u) << round;
        EXPECT_EQ(Fetch("expired", 0, session), ERROR_INTERNET_SEC_CERT_DATE_INVALID) << round;
        EXPECT_EQ(Fetch("wrongname", kIgnoreName, session), 0u) << round;
        EXPECT_EQ(Fetch("wrongname", 0, session), ERROR_INTERNET_SEC_CERT_CN_INVALID) << round;
    }
}

TEST_F(TlsTest, WithoutTheTestAuthorityEvenTheValidServerIsUnknown) {
    SetCertificateAuthorityFile("");
    // The error is taken first and the authority restored before the check, so the rest of the
    // suite has the test authority whatever the outcome.
    const DWORD error = Fetch("valid", 0);
    SetCertificateAuthorityFile(NginxServer::CAFile());
    EXPECT_EQ(error, ERROR_INTERNET_INVALID_CA);
}

}  // namespace
