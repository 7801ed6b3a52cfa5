// Aborting a transfer at each kind of check point, while a network call is blocked (a stalled
// server, a name resolution that never answers), in an endless authentication loop, and by
// destroying the component.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "ChildProcess.h"
#include "shell/FileAttributes.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

using Clock = std::chrono::steady_clock;
using testsupport::ReadFile;

class AbortTest : public TransferTest {
  protected:
    // Every test serves a 300000-byte pattern file, large enough that a transfer is still running
    // when it is aborted.
    AbortTest() { Nginx().WriteFile("abort/big.bin", Pattern(300000)); }

    // Serves the main thread for a while.
    void PumpFor(std::chrono::microseconds time) {
        // Handles main-thread messages until the time is up, so events from the worker get
        // delivered while the test waits.
        const auto until = Clock::now() + time;
        while (Clock::now() < until) app.HandleMessage(2);
    }
    // Abort(DeleteFile, True) from the test's thread; returns how long it took.
    std::chrono::milliseconds AbortNow(bool DeleteFile = false) {
        // Measures how long an immediate abort takes to return to the caller.
        const auto start = Clock::now();
        http->Abort(DeleteFile, true);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }
};

TEST_F(AbortTest, AbortRequestedFromEachStageEndsAtTheNextCheckPoint) {
    testsupport::TempDir dir;
    const std::string output = dir / "out.bin";
    struct Case {
        const char* Name;
        std::string Url;
        bool File;        // download into an output file
        bool DeleteFile;  // Abort's choice
        std::function<void(TacHTTP&, Log&)> Arm;
    };
    // Builds an Arm function whose progress handler records a notice and requests a non-immediate
    // abort with the given file choice. At most one progress notice may arrive before the transfer
    // ends.
    const auto abortFromProgress = [](bool deleteFile) {
        return [deleteFile](TacHTTP& h, Log& l) {
            h.OnProgress = [&h, &l, deleteFile](rtl::TObject*, const String&, int, int, int, int,
                                                uint8_t, float, rtl::TStream*) {
                l.Notices.push_back("Progress");
                h.Abort(deleteFile, false);
            };
        };
    };
    const std::vector<Case> cases = {
        {"before the send (on the worker)", Nginx().Url("/abort/big.bin"), false, false,
         [](TacHTTP& h, Log&) {
             h.OnBeforeSendRequest = [&h](rtl::TObject*, inet::Request*) {
                 h.Abort(false, true);  // acts as a request: not on the main thread
             };
         }},
        {"in the password request", Nginx().Url("/protected/none.bin"), false, false,
         [](TacHTTP& h, Log&) {
             h.OnPasswordRequest = [&h](rtl::TObject*, const String&, bool& tryAgain) {
                 h.Abort(false, false);
                 // The retry request is ignored, because the abort already requested wins.
                 tryAgain = true;
             };
         }},
        {"in the header information", Nginx().Url("/abort/big.bin"), false, false,
         [](TacHTTP& h, Log&) {
             h.OnHeaderInfo = [&h](rtl::TObject*, int, const String&, const String&, const String&,
                                   const String&, int, const String&, TDateTime, TDateTime,
                                   TDateTime, const String&, bool&) { h.Abort(false, false); };
         }},
        {"in the body", Nginx().Url("/abort/big.bin"), false, false, abortFromProgress(false)},
        {"in the body of a file, keeping it", Nginx().Url("/abort/big.bin"), true, false,
         abortFromProgress(false)},
        {"in the body of a file, deleting it", Nginx().Url("/abort/big.bin"), true, true,
         abortFromProgress(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new component for each case keeps handlers and state from an earlier case out of this
        // one.
        http = std::make_unique<TacHTTP>(nullptr);
        Hook();
        http->URL = c.Url;
        http->OutputFileName = c.File ? output : "";
        // Removing the output first makes the existence check below depend only on this case.
        std::filesystem::remove(output);
        c.Arm(*http, log);
        const Log result = Run();
        EXPECT_EQ(result.Outcome, Events{"Aborted"});
        EXPECT_LE(result.Notices.size(), 1u);
        if (c.File) {
            EXPECT_EQ(std::filesystem::exists(output), !c.DeleteFile);
            // A kept partial file carries the archive and temporary attributes.
            if (!c.DeleteFile)
                EXPECT_EQ(shell::GetFileAttributes(output).value_or(0),
                          shell::FILE_ATTRIBUTE_ARCHIVE | shell::FILE_ATTRIBUTE_TEMPORARY);
        }
        // The component takes the next transfer.
        http = std::make_unique<TacHTTP>(nullptr);
        Hook();
        http->URL = Nginx().Url("/abort/big.bin");
        EXPECT_EQ(Run().Outcome, Events{"Done"});
    }
}

TEST_F(AbortTest, ImmediateAbortReturnsAtOnceWhileACallIsBlocked) {
    struct Case {
        const char* Name;
        std::string Url;
        bool WaitForBody;
    };
    const std::vector<Case> cases = {
        {"server that never answers", Scripted().Url("/stall"), false},
        {"server that stalls inside the body", Scripted().Url("/stallbody?size=100000&sent=100"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A 30-second receive timeout means a quick return can only come from the abort, not from
        // the timeout.
        http->Timeouts().ReceiveTimeout = 30000;
        http->URL = c.Url;
        Begin();
        // For the stall inside the body, waits until some body has arrived, so the worker is
        // blocked in a read.
        if (c.WaitForBody) ASSERT_TRUE(PumpUntil([this] { return !log.Progress.empty(); }));
        PumpFor(std::chrono::milliseconds(200));
        // The transfer must still be busy, so that the abort actually meets a blocked call.
        ASSERT_TRUE(http->IsBusy());
        EXPECT_LT(AbortNow().count(), 500);
        EXPECT_FALSE(http->IsBusy());
        const Log result = Finish();
        EXPECT_EQ(result.Outcome, Events{"Aborted"});
        // Nothing more arrives for it, and the next transfer runs.
        PumpFor(std::chrono::milliseconds(100));
        EXPECT_EQ(log.Outcome, Events{"Aborted"});
        http->URL = Nginx().Url("/abort/big.bin");
        EXPECT_EQ(Run().Outcome, Events{"Done"});
    }
}

// A non-immediate abort cannot break into a blocked read. It takes effect when the 600 ms timeout
// wakes the worker, and the outcome is still Aborted rather than a timeout error.
TEST_F(AbortTest, RequestedAbortOfABlockedReadWaitsForTheTimeout) {
    http->Timeouts().ReceiveTimeout = 600;
    http->URL = Scripted().Url("/stallbody?size=100000&sent=100");
    Begin();
    ASSERT_TRUE(PumpUntil([this] { return !log.Progress.empty(); }));
    const auto start = Clock::now();
    http->Abort(false, false);
    const Log result = Finish();
    EXPECT_EQ(result.Outcome, Events{"Aborted"});
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(AbortTest, AbortEndsAnEndlessPasswordLoop) {
    int passes = 0;
    http->URL = Nginx().Url("/protected/file.bin");
    // Wrong credentials with tryAgain set would loop forever. The abort on the fifth pass ends it,
    // and passes stays 5, so no further request follows the abort.
    http->OnPasswordRequest = [&](rtl::TObject*, const String&, bool& tryAgain) {
        http->Username = "brivo";
        http->Password = "always wrong";
        tryAgain = true;
        if (++passes == 5) http->Abort(false, false);
    };
    const Log result = Run();
    EXPECT_EQ(result.Outcome, Events{"Aborted"});
    EXPECT_EQ(passes, 5);
}

TEST_F(AbortTest, DestroyingTheComponentMidTransferRaisesNothing) {
    http->URL = Scripted().Url("/stallbody?size=100000&sent=100");
    http->Timeouts().ReceiveTimeout = 30000;
    Begin();
    ASSERT_TRUE(PumpUntil([this] { return !log.Progress.empty(); }));
    const auto start = Clock::now();
    // Destroying the component while a read is blocked must return quickly. No outcome event may
    // arrive afterwards.
    http.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_TRUE(log.Outcome.empty());
}

TEST_F(AbortTest, AbortAtRandomMomentsEndsEachTransferInOneOutcome) {
    testsupport::TempDir dir;
    // The fixed seed makes the random choices repeat on every run.
    std::mt19937 random(20261215);
    int aborted = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool immediately = random() % 2 == 0;
        const bool toFile = random() % 2 == 0;
        http->URL = random() % 3 == 0 ? Scripted().Url("/stallbody?size=100000&sent=5000")
                                      : Nginx().Url("/abort/big.bin");
        http->Timeouts().ReceiveTimeout = 300;
        http->OutputFileName = toFile ? dir / "out.bin" : "";
        Begin();
        // Waits up to 8 ms, so the abort lands at a different stage in each round.
        PumpFor(std::chrono::microseconds(random() % 8000));
        http->Abort(random() % 2 == 0, immediately);
        const Log result = Finish();
        if (result.Outcome == Events{"Aborted"}) ++aborted;
    }
    // Most rounds are caught in the middle.
    EXPECT_GT(aborted, 10);
}

// A name server that never answers: the lookup cannot be interrupted, yet an immediate abort
// returns at once. Lookups of unknown names fail fast on this machine, so the child process
// runs in its own mount namespace, with a resolv.conf that names a silent loopback address.
TEST_F(AbortTest, ImmediateAbortDuringANameResolutionThatNeverAnswers) {
    // The child branch runs in the copy of this test that the parent starts with the variable set,
    // inside the namespace with the silent name server.
    if (std::getenv("BRIVO_SILENT_DNS_CHILD") != nullptr) {
        http->URL = "http://download.never-answers.brivo.test/file.bin";
        http->Timeouts().ConnectTimeout = 30000;
        Begin();
        PumpFor(std::chrono::milliseconds(300));
        ASSERT_TRUE(http->IsBusy()) << "the name was resolved or failed";
        EXPECT_LT(AbortNow().count(), 500);
        EXPECT_EQ(Finish().Outcome, Events{"Aborted"});
        return;
    }
    // A mount namespace and a bind mount over /etc/resolv.conf need root and the unshare tool.
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare";
    // A silent name server: a UDP socket on port 53 of a loopback address that never replies.
    const char* address = "127.83.19.7";
    // The socket is bound but never read, so queries sent to it get no reply. SOCK_CLOEXEC keeps
    // it out of the child process, and the socket stays open in the parent while the child runs.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    inet_pton(AF_INET, address, &where.sin_addr);
    if (bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(silent);
        GTEST_SKIP() << "cannot listen on " << address << ":53";
    }
    testsupport::TempDir dir;
    // A single attempt with a 30-second timeout keeps the lookup blocked far longer than the child
    // waits.
    const std::string conf = dir.WriteFile(
        "resolv.conf", "nameserver " + std::string(address) + "\noptions timeout:30 attempts:1\n");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string logFile = dir / "child.log";
    // unshare -m gives the shell its own mount namespace, so the bind mount replaces resolv.conf
    // only there. The shell then runs this test binary filtered to this one test. "sh" fills $0,
    // and conf and self become $1 and $2.
    const int status = testsupport::RunProgram(
        {"unshare", "-m", "sh", "-c",
         "mount --bind \"$1\" /etc/resolv.conf && exec env BRIVO_SILENT_DNS_CHILD=1 \"$2\" "
         "--gtest_filter=AbortTest.ImmediateAbortDuringANameResolutionThatNeverAnswers",
         "sh", conf, self},
        logFile);
    close(silent);
    const std::string childLog = ReadFile(logFile);
    // The child must exit with 0 and report its one test as passed. Its log is printed on failure.
    EXPECT_EQ(status, 0) << childLog;
    EXPECT_NE(childLog.find("[  PASSED  ] 1 test"), std::string::npos) << childLog;
}

}  // namespace
}  // namespace transfertest
