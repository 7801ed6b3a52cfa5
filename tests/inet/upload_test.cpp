// Upload sends: the body handed over in blocks, the answer after the end, a server that takes
// the body and closes, and the forced retry when credentials come after the start.
#include <gtest/gtest.h>
#include <memory>

#include "InetTestUtil.h"
#include "NginxServer.h"
#include "ScriptedServer.h"

namespace {

using namespace inet;
using inettest::Open;
using inettest::OpenOptions;
using inettest::ReadAll;
using inettest::StatusCode;
using testsupport::NginxServer;
using testsupport::ScriptedServer;

class UploadTest : public ::testing::Test {
  protected:
    // Plain HTTP, so Nginx->Url gives an http URL; the protected file lets the authenticated POST
    // reach a static file.
    static void SetUpTestSuite() {
        NginxServer::Options options;
        options.Tls = false;
        Nginx = std::make_unique<NginxServer>(options);
        Nginx->WriteFile("protected/form", "x");
        // The scripted server answers /echo with the request it received and /postclose by taking
        // the body and closing.
        Scripted = std::make_unique<ScriptedServer>();
    }
    static void TearDownTestSuite() {
        Nginx.reset();
        Scripted.reset();
    }

    // Starts an upload of body and writes it in blocks of 4096 bytes and a final 0-byte write.
    static bool Upload(const RequestPtr& request, const std::string& body) {
        // Ends in CRLF like any header line; the echo test finds it again in the received request.
        const std::string headers = "Content-Type: application/octet-stream\r\n";
        INTERNET_BUFFERSA buffers;
        buffers.lpcszHeader = headers.c_str();
        // The same length is given for the headers passed now and for their total.
        buffers.dwHeadersLength = buffers.dwHeadersTotal = static_cast<DWORD>(headers.size());
        // The declared body size; the echo test checks it reappears as Content-Length.
        buffers.dwBufferTotal = static_cast<DWORD>(body.size());
        // HSR_INITIATE only starts the request, and the body follows through InternetWriteFile.
        if (!HttpSendRequestExA(request, &buffers, nullptr, HSR_INITIATE, nullptr)) return false;
        for (size_t offset = 0;;) {
            // The block is whatever remains, capped at 4096: for 10000 bytes the writes are 4096,
            // 4096, 1808 and then 0 once offset reaches the size.
            const DWORD block = static_cast<DWORD>(std::min<size_t>(4096, body.size() - offset));
            DWORD written = 0;
            EXPECT_TRUE(InternetWriteFile(request, body.data() + offset, block, written));
            EXPECT_EQ(written, block);
            // The zero-byte write is the last one, and any write that puts out nothing also ends
            // the loop.
            if (written == 0) break;
            offset += written;
        }
        return true;
    }

    static OpenOptions Post() {
        OpenOptions options;
        options.Verb = "POST";
        return options;
    }

    static inline std::unique_ptr<NginxServer> Nginx;
    static inline std::unique_ptr<ScriptedServer> Scripted;
};

TEST_F(UploadTest, BodyGoesOutInBlocksAndTheAnswerFollowsTheEnd) {
    // Size 0 makes the first write the zero-byte one; 1000000 needs 245 writes, the last of 576
    // bytes, before the closing zero-byte write.
    for (const size_t size : {size_t{0}, size_t{10000}, size_t{1000000}}) {
        const std::string body = ScriptedServer::Body(size);
        const auto open = Open(Scripted->Url("/echo"), Post());
        ASSERT_TRUE(Upload(open.Request, body)) << GetLastError();
        // The answer is only read after HttpEndRequestA, so the status check below also proves
        // that nothing was answered early.
        ASSERT_TRUE(HttpEndRequestA(open.Request, nullptr, 0, nullptr)) << GetLastError();
        EXPECT_EQ(StatusCode(open.Request), 200);
        const auto echoed = ReadAll(open.Request);
        ASSERT_TRUE(echoed.has_value());
        // rfind with position 0 only matches at the start, so the echo must begin with the request
        // line.
        EXPECT_EQ(echoed->rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(echoed->find("\r\nContent-Length: " + std::to_string(size) + "\r\n"),
                  std::string::npos);
        EXPECT_NE(echoed->find("\r\nContent-Type: application/octet-stream\r\n"),
                  std::string::npos);
        // No Expect header goes out, so the body is sent without waiting for an interim answer.
        EXPECT_EQ(echoed->find("Expect:"), std::string::npos);
        // The body comes last in the echo, so it must be the last size bytes; for size 0 both
        // sides are empty.
        EXPECT_TRUE(echoed->substr(echoed->size() - size) == body) << size;
    }
}

TEST_F(UploadTest, ServerThatTakesTheBodyAndClosesGivesNoAnswer) {
    const auto open = Open(Scripted->Url("/postclose"), Post());
    ASSERT_TRUE(Upload(open.Request, ScriptedServer::Body(5000)));
    // The body was taken, but no answer follows, so ending the request fails.
    EXPECT_FALSE(HttpEndRequestA(open.Request, nullptr, 0, nullptr));
    // A lost answer must not look like the credential retry in the next test.
    EXPECT_NE(GetLastError(), ERROR_INTERNET_FORCE_RETRY);
    // No status line was read, which StatusCode reports as -1.
    EXPECT_EQ(StatusCode(open.Request), -1);
}

TEST_F(UploadTest, CredentialsAddedAfterTheStartForceARetry) {
    const auto open = Open(Nginx->Url("/protected/form"), Post());
    const std::string body = ScriptedServer::Body(6000);
    ASSERT_TRUE(Upload(open.Request, body));
    const std::string user = NginxServer::kUser, password = NginxServer::kPassword;
    // The credentials are set only after the body has gone out, when nginx's 401 arrives.
    ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_USERNAME, user.c_str(),
                                   static_cast<DWORD>(user.size())));
    ASSERT_TRUE(InternetSetOptionA(open.Request, INTERNET_OPTION_PASSWORD, password.c_str(),
                                   static_cast<DWORD>(password.size())));
    EXPECT_FALSE(HttpEndRequestA(open.Request, nullptr, 0, nullptr));
    // FORCE_RETRY asks the caller to send the whole request again on the same handle.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_FORCE_RETRY);
    // The whole upload again: now the credentials are offered when nginx asks, and the POST
    // reaches the static file, which nginx refuses with 405.
    ASSERT_TRUE(Upload(open.Request, body));
    ASSERT_TRUE(HttpEndRequestA(open.Request, nullptr, 0, nullptr)) << GetLastError();
    EXPECT_EQ(StatusCode(open.Request), 405);
    // Without new credentials a 401 stays an answer, not a retry.
    const auto plain = Open(Nginx->Url("/protected/form"), Post());
    // A fresh request on which no credentials were set.
    ASSERT_TRUE(Upload(plain.Request, body));
    ASSERT_TRUE(HttpEndRequestA(plain.Request, nullptr, 0, nullptr));
    EXPECT_EQ(StatusCode(plain.Request), 401);
}

TEST_F(UploadTest, WritesOutsideAnUploadFail) {
    const auto open = Open(Scripted->Url("/echo"), Post());
    // Starts non-zero so the check below sees the failing write clear it.
    DWORD written = 7;
    // No HttpSendRequestExA has started an upload on this request yet.
    EXPECT_FALSE(InternetWriteFile(open.Request, "x", 1, written));
    EXPECT_EQ(written, 0u);
    // Ending an upload that never started fails as well.
    EXPECT_FALSE(HttpEndRequestA(open.Request, nullptr, 0, nullptr));
    // More than the declared total is refused.
    INTERNET_BUFFERSA buffers;
    buffers.dwBufferTotal = 2;
    // Declares a 2-byte body, so the 3-byte write below goes past the total.
    ASSERT_TRUE(HttpSendRequestExA(open.Request, &buffers, nullptr, HSR_INITIATE, nullptr));
    EXPECT_FALSE(InternetWriteFile(open.Request, "abc", 3, written));
}

}  // namespace
