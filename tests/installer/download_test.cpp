// The installer window against real servers: Start is pressed, the download runs on the
// component's worker while this thread serves the window's messages, and every run ends in the
// status text, button and progress bar of its scenario with its files on disk. nginx serves
// the archives; the scripted server cuts a body short.
#include <QAbstractButton>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "InstallerFixture.h"
#include "NginxServer.h"
#include "ScriptedServer.h"
#include "shell/FileAttributes.h"

using namespace installertest;
using testsupport::ReadFile;

namespace {

using Clock = std::chrono::steady_clock;

class DownloadTest : public InstallerTest {
  protected:
    static void SetUpTestSuite() {
        // FHome must set HOME before the servers start any thread.
        InstallerTest::SetUpTestSuite();  // HOME first: no thread runs yet
        testsupport::NginxServer::Options options;
        options.Tls = false;
        options.SlowRate = 32 * 1024;
        // The abort and close tests download from /slow/ so the transfer is still running when
        // they act.
        Nginx = std::make_unique<testsupport::NginxServer>(options);
        Scripted = std::make_unique<testsupport::ScriptedServer>();
        // One archive with three entries, copied to /brivo/ for the normal runs and to /protected/
        // for the password test.
        MakeZip((Nginx->Root() / "good.zip").string(),
                {"brivo.exe=program", "readme.txt=read me", "licence.txt=licence"});
        std::filesystem::create_directories(Nginx->Root() / "brivo");
        std::filesystem::copy_file(Nginx->Root() / "good.zip",
                                   Nginx->Root() / "brivo" / "brivodk.zip");
        std::filesystem::create_directories(Nginx->Root() / "protected");
        std::filesystem::copy_file(Nginx->Root() / "good.zip",
                                   Nginx->Root() / "protected" / "brivodk.zip");
    }
    static void TearDownTestSuite() {
        Scripted.reset();
        Nginx.reset();
        InstallerTest::TearDownTestSuite();
    }

    // Lets the window's messages through until the run has ended (the transfer released and
    // Button1 no longer on Abort), or for at most 10 s.
    bool RunToEnd() {
        return RunUntil([this] {
            // Both conditions are needed: the component must no longer be busy, and the button
            // must have left Abort.
            return !Form().acHTTP1.IsBusy() && Form().Button1.Action() != &Form().actAbort;
        });
    }
    bool RunUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        // The condition is checked before the deadline, so one that already holds returns true at
        // once.
        while (!done()) {
            if (Clock::now() > deadline) return false;
            // The worker's events reach the form only when this thread processes messages.
            forms::TApplication::Instance()->ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void PressStart(const std::string& url) {
        Form().DownloadURL = url;
        // Start must be on the button, or the click below would run a different action.
        ASSERT_EQ(Form().Button1.Action(), &Form().actStart);
        // A real widget click runs the form's own handler, as a user's press would.
        static_cast<QAbstractButton*>(Form().Button1.Widget())->click();
    }

  public:
    static std::unique_ptr<testsupport::NginxServer> Nginx;
    static std::unique_ptr<testsupport::ScriptedServer> Scripted;
};
std::unique_ptr<testsupport::NginxServer> DownloadTest::Nginx;
std::unique_ptr<testsupport::ScriptedServer> DownloadTest::Scripted;

TEST_F(DownloadTest, HappyPathDownloadsUnpacksAndLinks) {
    Form().Show();
    std::vector<int> downloadPositions;
    auto* bar = static_cast<QProgressBar*>(Form().ProgressBar1.Widget());
    // Positions are recorded only while the bar's maximum is 100, which is the download phase.
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [&](int v) {
        if (bar->maximum() == 100) downloadPositions.push_back(v);
    });
    PressStart(Nginx->Url("/brivo/brivodk.zip"));
    // Right after the click the button is already Abort and enabled, and the bar is shown at 0.
    EXPECT_EQ(Snapshot(Form()),
              (WindowState{"Downloading installation file", "Abort", true, true, 0}));
    Form().UpdateActions();
    // The shortcut box is locked while a run is in progress.
    EXPECT_FALSE(Form().CheckBox1.Enabled());

    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Snapshot(Form()), (WindowState{"Installation Complete", "Close", true, true, 0}));
    // The bar reached 100 during the download (then went to 0 for the unpacking).
    EXPECT_NE(std::find(downloadPositions.begin(), downloadPositions.end(), 100),
              downloadPositions.end());
    EXPECT_EQ(ListFolder(Home().Target()),
              (std::vector<std::string>{"brivo.exe", "licence.txt", "readme.txt"}));
    // An empty result means desktop-file-validate found nothing to report.
    EXPECT_EQ(ValidateDesktopFile((Home().Desktop() / "Brivo.desktop").string()), "");

    // Close ends the program.
    static_cast<QAbstractButton*>(Form().Button1.Widget())->click();
    EXPECT_FALSE(Form().Visible());
}

TEST_F(DownloadTest, AbortDuringASlowDownloadReturnsToReadyWithNothingWritten) {
    // --stored keeps the 1000000-byte blob uncompressed, so the download is large and slow.
    MakeZip((Nginx->Root() / "big.zip").string(), {"--stored", "blob@1000000"});
    int progressEvents = 0;
    const auto handler = Form().acHTTP1.OnProgress;
    // The original handler still runs; the wrapper only counts calls.
    Form().acHTTP1.OnProgress = [&](auto... args) {
        ++progressEvents;
        handler(args...);
    };
    PressStart(Nginx->Url("/slow/big.zip"));
    // Waits for the first progress event, so the abort lands during the transfer.
    ASSERT_TRUE(RunUntil([&] { return progressEvents > 0; }));
    static_cast<QAbstractButton*>(Form().Button1.Widget())->click();  // Abort
    ASSERT_TRUE(RunToEnd());

    // After an abort the status is empty and the bar is hidden, unlike Ready's shown bar.
    EXPECT_EQ(Snapshot(Form()), (WindowState{"", "Start", true, false, 0}));
    EXPECT_TRUE(Form().Label3.Visible());
    EXPECT_EQ(ListFolder(Home().Target()), std::vector<std::string>{});
    // The target folder is left, but no shortcut is made.
    EXPECT_EQ(ListFolder(Home().Desktop()), std::vector<std::string>{"Brivo"});
}

TEST_F(DownloadTest, PasswordRequestThenTheHTTPError) {
    std::vector<std::string> statuses;
    const auto handler = Form().acHTTP1.OnPasswordRequest;
    // The original handler runs first, so the status recorded is the one it set.
    Form().acHTTP1.OnPasswordRequest = [&](rtl::TObject* s, const String& realm, bool& again) {
        handler(s, realm, again);
        statuses.push_back(Form().Label3.Caption());
    };
    PressStart(Nginx->Url("/protected/brivodk.zip"));
    ASSERT_TRUE(RunToEnd());
    // Exactly one password request: the run then ends instead of asking again.
    EXPECT_EQ(statuses, std::vector<std::string>{"Server required password."});
    EXPECT_EQ(Snapshot(Form()), Ready("Error when downloading file"));
    EXPECT_EQ(ListFolder(Home().Target()), std::vector<std::string>{});
}

TEST_F(DownloadTest, LeftOversAreReplacedAndClearedBoxMakesNoShortcut) {
    const fs::path target = Home().Target();
    fs::create_directories(target);
    std::ofstream(target / "instdata.tmp") << "stale";
    std::ofstream(target / "readme.txt") << "old";
    ASSERT_TRUE(
        shell::SetFileAttributes((target / "instdata.tmp").string(),
                                 shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(
        shell::SetFileAttributes((target / "readme.txt").string(), shell::FILE_ATTRIBUTE_READONLY));
    // Clicking the box clears actMakeShortCut, as the check below confirms.
    static_cast<QAbstractButton*>(Form().CheckBox1.Widget())->click();  // clear the box
    ASSERT_FALSE(Form().actMakeShortCut.Checked());

    PressStart(Nginx->Url("/brivo/brivodk.zip"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Snapshot(Form()), (WindowState{"Installation Complete", "Close", true, true, 0}));
    EXPECT_EQ(ListFolder(target),
              (std::vector<std::string>{"brivo.exe", "licence.txt", "readme.txt"}));
    // The new readme's content replaced "old".
    EXPECT_EQ(ReadFile((target / "readme.txt").string()), "read me");
    EXPECT_EQ(ListFolder(Home().Desktop()), std::vector<std::string>{"Brivo"});
}

// Its own suite: closing ends the application object's loop for good.
class CloseWhileDownloadingTest : public DownloadTest {};

TEST_F(CloseWhileDownloadingTest, ClosingEndsTheProgramAndTheTransferWithoutEvents) {
    MakeZip((Nginx->Root() / "big2.zip").string(), {"--stored", "blob@1000000"});
    Form().Show();
    int events = 0;
    Form().acHTTP1.OnProgress = [&](auto...) { ++events; };
    PressStart(Nginx->Url("/slow/big2.zip"));
    ASSERT_TRUE(RunUntil([&] { return events > 0; }));
    // Close ends the application object's loop, which this suite then no longer needs.
    Form().Close();
    EXPECT_TRUE(forms::TApplication::Instance()->Terminated());
    // The program then takes the window apart; the transfer ends with it and raises nothing.
    int after = 0;
    // New handlers replace the form's, so any event raised while the form is destroyed is counted.
    Form().acHTTP1.OnAborted = [&](rtl::TObject*) { ++after; };
    Form().acHTTP1.OnDone = [&](auto...) { ++after; };
    FForm.reset();
    // Fifty rounds of messages give queued events the chance to arrive after the form is gone.
    for (int i = 0; i < 50; ++i) forms::TApplication::Instance()->ProcessMessages();
    EXPECT_EQ(after, 0);
}

// A failing run, then Start again with the good archive.
struct FailureCase {
    const char* name;
    // Called when the test runs, so it can use servers that SetUpTestSuite has started.
    std::function<std::string()> url;  // where the failing run downloads from
    const char* status;
    // Names left in the target folder, in ListFolder's sorted order.
    std::vector<std::string> leftInTarget;
};

class DownloadFailureTest : public DownloadTest,
                            public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailureTest, EndsReadyAndStartWorksAgain) {
    const FailureCase& c = GetParam();
    PressStart(c.url());
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Snapshot(Form()), Ready(c.status));
    EXPECT_EQ(ListFolder(Home().Target()), c.leftInTarget);
    // evil and w are where the outside names in NamesOutsideTheTarget would land, one level above
    // the target.
    for (const char* outside : {"evil", "w"}) EXPECT_FALSE(fs::exists(Home().Desktop() / outside));
    Form().UpdateActions();
    // After a failure the shortcut box can be changed again.
    EXPECT_TRUE(Form().CheckBox1.Enabled());

    PressStart(Nginx->Url("/brivo/brivodk.zip"));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(Snapshot(Form()).Status, "Installation Complete");
    EXPECT_EQ(ReadFile((Home().Target() / "brivo.exe").string()), "program");
    // The second run also removes the downloaded instdata.tmp left by the failing run.
    EXPECT_FALSE(fs::exists(Home().Target() / "instdata.tmp"));
}

// An archive (or, without arguments, an HTML page) served by nginx; its URL.
std::string Served(const std::string& name, const std::vector<std::string>& zipArgs) {
    const fs::path path = DownloadTest::Nginx->Root() / name;
    // Without zip arguments the file is an HTML page that still carries the .zip name.
    if (zipArgs.empty())
        std::ofstream(path) << "<html><body>Not the archive</body></html>";
    else
        MakeZip(path.string(), zipArgs);
    return DownloadTest::Nginx->Url("/" + name);
}

const std::string kTmp = "instdata.tmp";

INSTANTIATE_TEST_SUITE_P(
    Servers, DownloadFailureTest,
    ::testing::Values(
        FailureCase{"HostDown",
                    [] {
                        // HostDown expects a connect failure on the loopback port returned here.
                        return "http://127.0.0.1:" +
                               std::to_string(testsupport::FreeLoopbackPort()) +
                               "/brivo/brivodk.zip";
                    },
                    "Could not connect to download server",
                    {}},
        FailureCase{"NotFound",
                    [] { return DownloadTest::Nginx->Url("/brivo/missing.zip"); },
                    "Error when downloading file",
                    {}},
        FailureCase{"ConnectionCutShort",
                    [] { return DownloadTest::Scripted->Url("/cut?size=100000&sent=1000"); },
                    "Connection to download server lost",
                    {}},
        FailureCase{"NotAZip",
                    [] { return Served("page.zip", {}); },
                    "Installation file is corrupted",
                    {kTmp}},
        FailureCase{
            "EntryFailsItsCheck",
            [] {
                // a.txt is written before the corrupted b.txt fails its check, so a.txt stays
                // behind with the archive.
                return Served("crc.zip", {"--stored", "--corrupt", "b.txt", "a.txt=1", "b.txt=x"});
            },
            "Could not extract program files",
            {"a.txt", kTmp}},
        FailureCase{"FolderEntryAndMissingFolder",
                    [] {
                        // An explicit folder entry, and an entry in a folder that has no entry of
                        // its own; a.txt is extracted before the failure.
                        return Served("folders.zip", {"a.txt=1", "docs/", "bin/tool=2"});
                    },
                    "Could not extract program files",
                    {"a.txt", kTmp}},
        FailureCase{"NamesOutsideTheTarget",
                    [] {
                        // Names that climb out of the target, with '/' and with '\' separators;
                        // nothing is extracted and only the archive stays.
                        return Served("outside.zip", {"../evil=x", "a\\..\\..\\w=y"});
                    },
                    "Could not extract program files",
                    {kTmp}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
