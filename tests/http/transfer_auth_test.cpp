// Authentication: a server's 401 and a proxy's 407, with and without handlers, and
// credentials given beforehand.
#include <gtest/gtest.h>

#include "SquidProxy.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

using testsupport::NginxServer;
using testsupport::SquidProxy;

// Before each test the nginx server gets protected/file.bin with 6000 pattern bytes; without the
// right credentials the server answers it with 401.
class AuthTest : public TransferTest {
  protected:
    AuthTest() { Nginx().WriteFile("protected/file.bin", Pattern(6000)); }
};

// Each case fixes whether a handler exists, the credentials set before the start, what the handler
// writes and the outcome it should lead to. For example, "wrong credentials beforehand" starts
// with the password "wrong", draws one 401, and the handler then writes the right pair and asks
// for another try, so the case ends as Done with one handler call.
TEST_F(AuthTest, PasswordRequests) {
    struct Case {
        const char* Name;
        bool Handler;
        String PresetUser, PresetPassword;
        String AnswerUser, AnswerPassword;  // what the handler writes
        // Written into tryAgain by the handler; the declining handler leaves it false and writes
        // no credentials.
        bool TryAgain;
        Events Outcome;
        int Requests;  // handler calls
    };
    const std::vector<Case> cases = {
        {"no handler", false, "", "", "", "", false, {"HTTPError", "AnyError"}, 0},
        {"handler declines", true, "", "", "", "", false, {"HTTPError", "AnyError"}, 1},
        {"handler supplies credentials",
         true,
         "",
         "",
         NginxServer::kUser,
         NginxServer::kPassword,
         true,
         {"Done"},
         1},
        {"credentials given beforehand",
         true,
         NginxServer::kUser,
         NginxServer::kPassword,
         "",
         "",
         false,
         {"Done"},
         0},
        {"wrong credentials beforehand, handler corrects them",
         true,
         NginxServer::kUser,
         "wrong",
         NginxServer::kUser,
         NginxServer::kPassword,
         true,
         {"Done"},
         1},
    };
    // One http object serves every case, so the URL, the preset credentials and the handler are
    // set anew each time; otherwise an earlier case's values would carry over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = Nginx().Url("/protected/file.bin");
        http->Username = c.PresetUser;
        http->Password = c.PresetPassword;
        std::vector<String> realms;
        http->OnPasswordRequest = nullptr;
        if (c.Handler) {
            // Captures the case by value and the rest by reference. Credentials are written only
            // when AnswerUser is non-empty, so a declining handler leaves the preset ones in
            // place.
            http->OnPasswordRequest = [&, c](rtl::TObject*, const String& realm, bool& tryAgain) {
                realms.push_back(realm);
                log.Notices.push_back("PasswordRequest");
                if (!c.AnswerUser.empty()) {
                    http->Username = c.AnswerUser;
                    http->Password = c.AnswerPassword;
                }
                tryAgain = c.TryAgain;
            };
        }
        const Log result = Run();
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(static_cast<int>(realms.size()), c.Requests);
        for (const String& realm : realms) EXPECT_EQ(realm, NginxServer::kRealm);
        // On failure the error page travels with OnHTTPError, so its body must mention 401.
        if (c.Outcome == Events{"Done"}) {
            EXPECT_TRUE(result.Body == Pattern(6000));
        } else {
            EXPECT_EQ(result.ErrorCode, 401);
            EXPECT_NE(result.Body.find("401"), std::string::npos);
        }
    }
}

// Same pattern as PasswordRequests, but with a Squid proxy demanding credentials (407) in front of
// nginx.
TEST_F(AuthTest, ProxyAuthentication) {
    SquidProxy squid;
    Nginx().WriteFile("body.bin", Pattern(5000));
    struct Case {
        const char* Name;
        bool Handler;
        String PresetUser, PresetPassword;
        // Drives both the credentials the handler writes and its tryAgain answer.
        bool Supplies;
        Events Outcome;
        int Requests;
    };
    const std::vector<Case> cases = {
        {"no handler", false, "", "", false, {"HTTPError", "AnyError"}, 0},
        {"handler declines", true, "", "", false, {"HTTPError", "AnyError"}, 1},
        {"handler supplies credentials", true, "", "", true, {"Done"}, 1},
        {"credentials in the settings",
         true,
         SquidProxy::kUser,
         SquidProxy::kPassword,
         false,
         {"Done"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The proxy's own hosts file names the test server; loopback addresses never go
        // through a proxy.
        http->URL = "http://" + std::string(SquidProxy::kHostName) + ":" +
                    std::to_string(Nginx().Port()) + "/body.bin";
        // The proxy settings are rebuilt each case so that presets from an earlier case cannot
        // leak in.
        TacHTTPProxy& proxy = http->Proxy();
        proxy.AccessType = atUseProxy;
        proxy.ProxyServer = "127.0.0.1";
        proxy.ProxyPort = squid.Port();
        proxy.ProxyUsername = c.PresetUser;
        proxy.ProxyPassword = c.PresetPassword;
        int requests = 0;
        http->OnProxyAuthenticationRequest = nullptr;
        if (c.Handler) {
            // Counts its calls and writes the proxy credentials back through the references it
            // receives.
            http->OnProxyAuthenticationRequest = [&, c](rtl::TObject*, String& user,
                                                        String& password, bool& tryAgain) {
                ++requests;
                if (c.Supplies) {
                    user = SquidProxy::kUser;
                    password = SquidProxy::kPassword;
                }
                tryAgain = c.Supplies;
            };
        }
        const Log result = Run();
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(requests, c.Requests);
        if (c.Outcome == Events{"Done"}) {
            EXPECT_TRUE(result.Body == Pattern(5000));
        } else {
            EXPECT_EQ(result.ErrorCode, 407);
        }
        // Credentials written by the handler end up in the proxy settings.
        if (c.Supplies) EXPECT_EQ(http->Proxy().ProxyUsername, SquidProxy::kUser);
    }
}

}  // namespace
}  // namespace transfertest
