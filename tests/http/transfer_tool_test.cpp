// achttp-get against the test servers: the lines it prints, its exit status, and what it saves.
#include <gtest/gtest.h>

#include <filesystem>

#include "ChildProcess.h"
#include "SquidProxy.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

using testsupport::ReadFile;

// ToolTest runs the achttp-get program as a child process and gives it a temporary directory of
// its own for output files.
class ToolTest : public TransferTest {
  protected:
    struct Result {
        int Status;
        std::string Output;
    };
    // Runs achttp-get with Args; its standard output and error go to one file.
    Result Get(std::vector<std::string> Args) {
        // The program's path is built from BINARY_DIR under the build's tools directory; the path
        // becomes the first argument, as a program's name would be.
        const std::string tool = std::string(BRIVO_BINARY_DIR) + "/tools/achttp-get/achttp-get";
        Args.insert(Args.begin(), tool);
        const std::string out = dir / "out.txt";
        // The old output file is removed first, so a run that writes nothing cannot be read as the
        // previous run's output.
        std::filesystem::remove(out);
        // The tests expect status 0 when the run ends as Done, 1 for any failing outcome and 2 for
        // bad usage.
        const int status = testsupport::RunProgram(Args, out);
        return {status, ReadFile(out)};
    }
    testsupport::TempDir dir;
};

TEST_F(ToolTest, PrintsOneLinePerEventAndExitsByOutcome) {
    Nginx().WriteFile("tool/10000.bin", Pattern(10000));
    const std::string file = Nginx().Url("/tool/10000.bin");
    struct Case {
        std::vector<std::string> Args;
        int Status;
        std::string Output;
    };
    // One line per event: -q still prints the error lines; a cut answer reports its size 1000 and
    // the 500 bytes read; -r 100-199 gives size 200; right credentials give one password request
    // with retry=yes, while wrong ones give a second with retry=no and then the 401; -k passes
    // even the certificate that needs two flags in the library test; a body of unknown length
    // reports type "".
    const std::vector<Case> cases = {
        {{file}, 0, "OnDone type=application/octet-stream size=10000\n"},
        {{"-q", Nginx().Url("/tool/none.bin")}, 1, "OnHTTPError code=404\nOnAnyError\n"},
        {{Scripted().Url("/cut?size=1000&sent=500")},
         1,
         "OnConnLost type=\"\" size=1000 read=500\nOnAnyError\n"},
        {{"-r", "100-199", file}, 0, "OnDone type=application/octet-stream size=200\n"},
        {{"-u", "brivo:secret", Nginx().Url("/protected/tool.bin")},
         0,
         "OnPasswordRequest realm=\"Brivo Test Realm\" retry=yes\n"
         "OnDone type=application/octet-stream size=10000\n"},
        {{"-u", "brivo:wrong", Nginx().Url("/protected/tool.bin")},
         1,
         "OnPasswordRequest realm=\"Brivo Test Realm\" retry=yes\n"
         "OnPasswordRequest realm=\"Brivo Test Realm\" retry=no\n"
         "OnHTTPError code=401\nOnAnyError\n"},
        {{"--no-redirect", Nginx().Url("/r302/tool/10000.bin")},
         1,
         "OnHTTPError code=302\nOnAnyError\n"},
        {{Nginx().TlsUrl("expired", "/tool/10000.bin")}, 1, "OnHostUnreachable\nOnAnyError\n"},
        {{"-k", Nginx().TlsUrl("expiredunknown", "/tool/10000.bin")},
         0,
         "OnDone type=application/octet-stream size=10000\n"},
        {{"-b", "1000", "-H", "X-Test: tool", Scripted().Url("/nolength?size=3000")},
         0,
         "OnDone type=\"\" size=3000\n"},
    };
    // The case list holds only URLs, so the protected file can be written after it, as long as it
    // exists before the loop runs.
    Nginx().WriteFile("protected/tool.bin", Pattern(10000));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Args));
        const Result result = Get(c.Args);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_EQ(result.Output, c.Output);
    }
}

// --body saves the answer's body even for a 404, the error page included, and -o writes the output
// file; neither changes the printed lines.
TEST_F(ToolTest, SavesTheBodyAndTheOutputFile) {
    Nginx().WriteFile("tool/save.bin", Pattern(20000));
    const std::string body = dir / "body.bin";
    const std::string output = dir / "output.bin";

    Result result = Get({"--body", body, Nginx().Url("/tool/save.bin")});
    EXPECT_EQ(result.Status, 0);
    EXPECT_TRUE(ReadFile(body) == Pattern(20000));

    result = Get({"--body", body, Nginx().Url("/tool/missing.bin")});
    EXPECT_EQ(result.Status, 1);
    EXPECT_NE(ReadFile(body).find("404 Not Found"), std::string::npos);

    result = Get({"-o", output, Nginx().Url("/tool/save.bin")});
    EXPECT_EQ(result.Output, "OnDone type=application/octet-stream size=20000\n");
    EXPECT_TRUE(ReadFile(output) == Pattern(20000));

    // Form data: the echo shows the POST.
    result = Get({"-d", "a=1", "--body", body, Scripted().Url("/echo")});
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(ReadFile(body).rfind("POST /echo HTTP/1.1\r\n", 0), 0u);
    result = Get({"-d", "a=1", "-m", "GET", "--body", body, Scripted().Url("/echo")});
    EXPECT_EQ(ReadFile(body).rfind("GET /echo HTTP/1.1\r\n", 0), 0u);
}

TEST_F(ToolTest, VerboseAddsProgressAndHeaderEvents) {
    Nginx().WriteFile("tool/verbose.bin", Pattern(9000));
    const Result result = Get({"-v", Nginx().Url("/tool/verbose.bin")});
    EXPECT_EQ(result.Status, 0);
    // A newline is put before the output so that every expected line can be matched at its start,
    // the first line included; the header and progress lines are matched only up to their last
    // field shown.
    const std::string lines = "\n" + result.Output;
    for (const char* line : {"\nOnHeaderInfo code=200 type=application/octet-stream length=9000 ",
                             "\nOnProgress size=9000 read=9000 percent=100 ",
                             "\nOnDone type=application/octet-stream size=9000\n"})
        EXPECT_NE(lines.find(line), std::string::npos) << line << result.Output;
    // Without -v neither progress nor header lines appear.
    EXPECT_EQ(Get({Nginx().Url("/tool/verbose.bin")}).Output,
              "OnDone type=application/octet-stream size=9000\n");
}

TEST_F(ToolTest, ProxyWithCredentials) {
    testsupport::SquidProxy squid;
    Nginx().WriteFile("tool/proxied.bin", Pattern(4000));
    // The URL names the proxy's host name with the web server's port, so the request is meant to
    // reach the web server through the proxy.
    const std::string url = "http://" + std::string(testsupport::SquidProxy::kHostName) + ":" +
                            std::to_string(Nginx().Port()) + "/tool/proxied.bin";
    const std::string proxy = squid.HostPort();
    Result result = Get({"-x", proxy, url});
    EXPECT_EQ(result.Status, 1);
    // Without -U the proxy's demand is answered with retry=no and the run fails with 407.
    EXPECT_EQ(result.Output,
              "OnProxyAuthenticationRequest retry=no\nOnHTTPError code=407\nOnAnyError\n");
    result = Get({"-x", proxy, "-U", "proxyuser:proxypass", url});
    EXPECT_EQ(result.Status, 0);
    EXPECT_EQ(result.Output, "OnDone type=application/octet-stream size=4000\n");
}

TEST_F(ToolTest, BadUsageExitsWithTwo) {
    // Refused usages: no arguments, the verb PUT, a buffer size of 10, the range "x-", a user
    // without a colon, a proxy without a port, an unknown option, two URLs, and -o without a
    // value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"-m", "PUT", "http://127.0.0.1/"},
        {"-b", "10", "http://127.0.0.1/"},
        {"-r", "x-", "http://127.0.0.1/"},
        {"-u", "nocolon", "http://127.0.0.1/"},
        {"-x", "hostonly", "http://127.0.0.1/"},
        {"--what", "http://127.0.0.1/"},
        {"http://127.0.0.1/a", "http://127.0.0.1/b"},
        {"-o"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const Result result = Get(args);
        EXPECT_EQ(result.Status, 2);
        EXPECT_NE(result.Output.find("usage: achttp-get"), std::string::npos);
    }
}

}  // namespace
}  // namespace transfertest
