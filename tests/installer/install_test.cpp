// The installer window without the network: its initial state and layout, the target folder,
// Start when the folder cannot be made, saving the downloaded archive (the OnDone handler fed
// a memory stream), the unpacking phase with archives written by Python's zipfile, and closing
// the window while the phase runs.
#include <unistd.h>
#include <QFontMetrics>
#include <QProgressBar>
#include <QTimer>

#include <fstream>

#include "InstallerFixture.h"
#include "shell/FileAttributes.h"

using namespace installertest;
using testsupport::ReadFile;

namespace {

// Every case here uses the InstallerTest fixture, whose Form() and Home() give the window and the
// case's folders.
class InstallFilesTest : public InstallerTest {};

TEST_F(InstallFilesTest, InitialWindowMatchesItsLayout) {
    TFormMain& f = Form();
    EXPECT_EQ(f.Caption(), "Velmora Brivo Installer");
    // Client size and border width are checked in pixels, as given by the window description.
    EXPECT_EQ(f.ClientWidth(), 313);
    EXPECT_EQ(f.ClientHeight(), 285);
    EXPECT_EQ(f.BorderWidth(), 4);
    EXPECT_EQ(f.BorderStyle(), forms::TFormBorderStyle::bsSingle);
    EXPECT_FALSE(f.BorderIcons().Maximize);
    // Pairs a control with the rectangle it must occupy.
    struct Place {
        const forms::TControl& control;
        int left, top, width, height;
    };
    for (const Place& p :
         {Place{f.Panel2, 0, 0, 313, 9}, Place{f.Label2, 0, 20, 313, 17},
          Place{f.Label1, 8, 44, 300, 153}, Place{f.CheckBox1, 8, 204, 185, 17},
          Place{f.Button1, 8, 244, 89, 25}, Place{f.ProgressBar1, 104, 248, 209, 17},
          Place{f.Panel1, 0, 276, 313, 9}}) {
        // Comparing QRects prints all four numbers on a mismatch, and the control's name says
        // which of the seven failed.
        EXPECT_EQ(QRect(p.control.Left(), p.control.Top(), p.control.Width(), p.control.Height()),
                  QRect(p.left, p.top, p.width, p.height))
            << p.control.Name();
    }
    // For the status label only the position is fixed; its width and height are not checked.
    EXPECT_EQ(f.Label3.Left(), 106);
    EXPECT_EQ(f.Label3.Top(), 233);
    EXPECT_EQ(f.Label3.Caption(), "Status");
    // The status label and the bar stay hidden until there is something to report.
    EXPECT_FALSE(f.Label3.Visible());
    EXPECT_FALSE(f.ProgressBar1.Visible());
    EXPECT_EQ(f.ProgressBar1.Max(), 100);
    EXPECT_EQ(f.Button1.Caption(), "Start");
    EXPECT_EQ(f.CheckBox1.Caption(), "Create Desktop Shortcut");
    EXPECT_TRUE(f.CheckBox1.Checked());
    EXPECT_EQ(f.Label2.Caption(), "Welcome to Velmora Brivo");
    EXPECT_TRUE(f.Label2.Widget()->font().bold());

    // The chosen font keeps the welcome text inside its label.
    const QFontMetrics metrics(f.Label1.Widget()->font());
    // The welcome text is wrapped at the label's width of 300 in an area 10000 high, so the height
    // reached is the text's own, which must then fit the label's 153.
    const QRect text = metrics.boundingRect(QRect(0, 0, 300, 10000), Qt::TextWordWrap,
                                            forms::ToQString(f.Label1.Caption()));
    EXPECT_LE(text.height(), 153);
}

// Whether the check box is usable follows which of the three actions the button holds.
TEST_F(InstallFilesTest, ShortcutOptionIsUsableOnlyWhileTheButtonSaysStart) {
    TFormMain& f = Form();
    // Enabled is read only after UpdateActions, which is called after every change of the button's
    // action.
    f.UpdateActions();
    EXPECT_TRUE(f.CheckBox1.Enabled());
    f.Button1.SetAction(&f.actAbort);
    f.UpdateActions();
    EXPECT_FALSE(f.CheckBox1.Enabled());
    f.Button1.SetAction(&f.actExit);
    f.UpdateActions();
    EXPECT_FALSE(f.CheckBox1.Enabled());
    f.Button1.SetAction(&f.actStart);
    f.UpdateActions();
    EXPECT_TRUE(f.CheckBox1.Enabled());
    // From the initial checked state, executing the shortcut action clears the box.
    f.actMakeShortCut.Execute();
    EXPECT_FALSE(f.CheckBox1.Checked());
}

TEST_F(InstallFilesTest, StartReportsATargetFolderThatCannotBeMade) {
    // The desktop is a file, so no folder can be made below it.
    std::ofstream(Home().Desktop()) << "not a folder";
    // Start tries to make the target folder below the desktop, which fails because the desktop is
    // a file.
    Form().actStart.Execute();
    EXPECT_EQ(Snapshot(Form()), Ready("Could not create target folder"));
    // The failure message is shown, so the status label becomes visible.
    EXPECT_TRUE(Form().Label3.Visible());
}

TEST_F(InstallFilesTest, ThreeFilesAreWrittenWithProgressThroughTheEntries) {
    // "--exec" marks the named entry as executable in the archive; each "name=text" argument is
    // one entry with that content.
    PlaceArchive(
        {"--exec", "brivo.exe", "brivo.exe=program", "readme.txt=read me", "licence.txt=licence"});
    // InstallFiles is called directly, after the fixture's EnterUnpackingState, instead of through
    // a download.
    EnterUnpackingState();
    std::vector<std::pair<int, int>> steps;  // (maximum, position) at every change of the bar
    auto* bar = static_cast<QProgressBar*>(Form().ProgressBar1.Widget());
    // The bar is the connection's context, and each entry records the maximum in force at the
    // moment the value changed.
    QObject::connect(bar, &QProgressBar::valueChanged, bar,
                     [&](int v) { steps.emplace_back(bar->maximum(), v); });
    Form().InstallFiles();

    EXPECT_EQ(Snapshot(Form()), (WindowState{"Installation Complete", "Close", true, true, 0}));
    const fs::path target = Home().Target();
    // The list holds exactly the three entries, so the temporary archive is gone once unpacking
    // succeeds.
    EXPECT_EQ(ListFolder(target),
              (std::vector<std::string>{"brivo.exe", "licence.txt", "readme.txt"}));
    EXPECT_EQ(ReadFile((target / "brivo.exe").string()), "program");
    EXPECT_EQ(ReadFile((target / "readme.txt").string()), "read me");
    // The program stored as executable can be started by the shortcut; the others stay plain.
    EXPECT_EQ(access((target / "brivo.exe").c_str(), X_OK), 0);
    // Masking with owner_exec and getting none shows the read-me was not made executable.
    EXPECT_EQ(fs::status(target / "readme.txt").permissions() & fs::perms::owner_exec,
              fs::perms::none);
    // The bar went to 0, then through the entries 1, 2 and 3 of 3 (0 was already shown), then
    // back to 0 for the shortcut.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{100, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 0}}));

    // The shortcut lands on the desktop under the shortcut name given by the form.
    const std::string link = (Home().Desktop() / "Brivo.desktop").string();
    const std::string entry = ReadFile(link);
    EXPECT_NE(entry.find("Exec=" + target.string() + "/brivo.exe\n"), std::string::npos) << entry;
    // Path is the target folder with a trailing slash.
    EXPECT_NE(entry.find("Path=" + target.string() + "/\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Name=Brivo\n"), std::string::npos) << entry;
    EXPECT_EQ(ValidateDesktopFile(link), "");
    // After masking with perms::all the mode must be exactly 0755: owner read, write and execute,
    // everyone else read and execute.
    EXPECT_EQ(fs::status(link).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    // After the run the archive component no longer reports a zip file.
    EXPECT_FALSE(Form().KAZip1.IsZipFile());
}

struct ArchiveCase {
    const char* name;
    std::vector<std::string> args;  // make_zip.py arguments; empty: a file that is no archive
    const char* status;
    std::vector<std::string> leftInTarget;  // what the target folder holds afterwards
};

// Each row feeds one bad archive through the unpacking phase and then checks that a good archive
// still installs.
class UnpackingFailureTest : public InstallerTest,
                             public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(UnpackingFailureTest, EndsReadyWithItsStatus) {
    const ArchiveCase& c = GetParam();
    // With no arguments the temporary archive is an HTML page, the kind of text a server may send
    // in place of a zip.
    if (c.args.empty()) {
        fs::create_directories(Home().Target());
        std::ofstream(Home().Target() / "instdata.tmp") << "<html>not an archive</html>";
    } else {
        PlaceArchive(c.args);
    }
    EnterUnpackingState();
    Form().InstallFiles();

    EXPECT_EQ(Snapshot(Form()), Ready(c.status));
    // Entries unpacked before the failing one stay, and unlike a successful run the temporary
    // archive is not removed.
    EXPECT_EQ(ListFolder(Home().Target()), c.leftInTarget);
    // Nothing lands beside the target folder or above the desktop.
    EXPECT_EQ(ListFolder(Home().Desktop()), std::vector<std::string>{"Brivo"});
    // These are the last parts of the rows' escaping entry names, checked one level further up, in
    // the home folder.
    for (const char* outside : {"evil", "w", "abs"})
        EXPECT_FALSE(fs::exists(Home().Home() / outside)) << outside;
    // An absolute entry name must not reach the filesystem root either.
    EXPECT_FALSE(fs::exists("/abs"));

    // Start again after the failure: a good archive completes, whatever the earlier run left
    // open.
    Form().actMakeShortCut.SetChecked(false);
    PlaceArchive({"brivo.exe=program"});
    EnterUnpackingState();
    Form().InstallFiles();
    EXPECT_EQ(Snapshot(Form()).Status, "Installation Complete");
}

// The name of the downloaded archive inside the target folder.
const std::string kTmp = "instdata.tmp";

// An archive with no entries counts as corrupted like a non-zip; a folder entry, a file in a
// folder the archive does not create, an entry failing its check, and any name with "..",
// backslashed "..", a leading "/" or a drive prefix stop extraction at that entry; "a.txt" stays
// only in the rows where it comes before the bad entry.
INSTANTIATE_TEST_SUITE_P(
    Archives, UnpackingFailureTest,
    ::testing::Values(
        ArchiveCase{"NotAZip", {}, "Installation file is corrupted", {kTmp}},
        ArchiveCase{"NoEntries", {"--stored"}, "Installation file is corrupted", {kTmp}},
        ArchiveCase{"FolderEntry",
                    {"a.txt=1", "docs/", "b.txt=2"},
                    "Could not extract program files",
                    {"a.txt", kTmp}},
        ArchiveCase{"FileInMissingFolder",
                    {"a.txt=1", "bin/tool=2"},
                    "Could not extract program files",
                    {"a.txt", kTmp}},
        ArchiveCase{"EntryFailsItsCheck",
                    {"--stored", "--corrupt", "b.txt", "a.txt=1", "b.txt=broken"},
                    "Could not extract program files",
                    {"a.txt", kTmp}},
        ArchiveCase{"DotDotComponent",
                    {"a.txt=1", "../evil=x"},
                    "Could not extract program files",
                    {"a.txt", kTmp}},
        ArchiveCase{
            "BackslashDotDot", {"a\\..\\..\\w=x"}, "Could not extract program files", {kTmp}},
        ArchiveCase{"AbsoluteName", {"/abs=x"}, "Could not extract program files", {kTmp}},
        ArchiveCase{"DriveName", {"C:evil=x"}, "Could not extract program files", {kTmp}}),
    [](const auto& info) { return std::string(info.param.name); });

// The target folder exists but holds no archive, so opening fails and the button returns to Start.
TEST_F(InstallFilesTest, MissingTemporaryArchive) {
    fs::create_directories(Home().Target());
    EnterUnpackingState();
    Form().InstallFiles();
    EXPECT_EQ(Snapshot(Form()),
              (WindowState{"Could not open installation file", "Start", true, true, 0}));
}

TEST_F(InstallFilesTest, ClearedCheckBoxMakesNoShortcut) {
    // A bzip2-compressed archive with a zero-length entry.
    PlaceArchive({"--bzip2", "brivo.exe=program", "empty.txt="});
    Form().actMakeShortCut.Execute();  // the user clears the box
    EnterUnpackingState();
    Form().InstallFiles();
    EXPECT_EQ(Snapshot(Form()).Status, "Installation Complete");
    // The desktop holds only the target folder: no shortcut was made.
    EXPECT_EQ(ListFolder(Home().Desktop()), std::vector<std::string>{"Brivo"});
    EXPECT_EQ(ListFolder(Home().Target()), (std::vector<std::string>{"brivo.exe", "empty.txt"}));
    // The empty entry becomes a zero-byte file instead of being skipped.
    EXPECT_EQ(fs::file_size(Home().Target() / "empty.txt"), 0u);
}

TEST_F(InstallFilesTest, NoDesktopFolderInstallsIntoTheFallbackWithoutShortcut) {
    // Without HOME there is no desktop folder: the files go to the fallback folder.
    const std::string home = getenv("HOME");
    unsetenv("HOME");
    const fs::path fallback = "/tmp/velmora/brivo";
    std::error_code ec;
    // The error_code overload keeps a missing fallback folder from throwing.
    fs::remove_all(fallback, ec);
    fs::create_directories(fallback);
    // The archive is written straight into the fallback folder under the temporary archive's name.
    MakeZip((fallback / "instdata.tmp").string(), {"brivo.exe=program", "readme.txt=read me"});
    EnterUnpackingState();
    Form().InstallFiles();
    // HOME is put back before the checks, so nothing later in the program runs without it.
    setenv("HOME", home.c_str(), 1);

    // The files are installed, but with no desktop the shortcut cannot be made and the window ends
    // ready with that message.
    EXPECT_EQ(Snapshot(Form()), Ready("Could not create shortcut"));
    EXPECT_EQ(ListFolder(fallback), (std::vector<std::string>{"brivo.exe", "readme.txt"}));
    // Removes the fallback's parent folder under /tmp so no later case or run finds these files.
    fs::remove_all("/tmp/velmora", ec);
}

TEST_F(InstallFilesTest, ShortcutThatCannotBeWrittenIsReported) {
    PlaceArchive({"brivo.exe=program"});
    // A folder with the shortcut's file name stands in the way of writing the file.
    fs::create_directories(Home().Desktop() / "Brivo.desktop");  // a folder in its way
    EnterUnpackingState();
    Form().InstallFiles();
    EXPECT_EQ(Snapshot(Form()), Ready("Could not create shortcut"));
    // The unpacked program stays although the shortcut failed.
    EXPECT_EQ(ListFolder(Home().Target()), std::vector<std::string>{"brivo.exe"});
}

TEST_F(InstallFilesTest, LeftOversAreReplacedAndTheArchiveRemoved) {
    // A hidden read-only temporary file and a read-only product file from an earlier run.
    const fs::path target = Home().Target();
    fs::create_directories(target);
    std::ofstream(target / "instdata.tmp") << "stale";
    std::ofstream(target / "readme.txt") << "old text";
    // The case stops if the attributes cannot be set, since the checks below would then prove
    // nothing.
    ASSERT_TRUE(
        shell::SetFileAttributes((target / "instdata.tmp").string(),
                                 shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(
        shell::SetFileAttributes((target / "readme.txt").string(), shell::FILE_ATTRIBUTE_READONLY));

    // The archive is built outside the target folder and read into memory, as a finished download
    // would hand it over.
    const std::string zip = (Home().Home() / "download.zip").string();
    MakeZip(zip, {"brivo.exe=program", "readme.txt=new text"});
    rtl::TMemoryStream stream;
    stream.LoadFromFile(zip);
    // The Done handler is called as at the end of a download, with the button holding the abort
    // action and the archive in a memory stream.
    Form().Button1.SetAction(&Form().actAbort);
    Form().acHTTP1Done(&Form().acHTTP1, "application/zip", static_cast<int>(stream.Size()),
                       &stream);

    EXPECT_EQ(Snapshot(Form()).Status, "Installation Complete");
    EXPECT_EQ(ReadFile((target / "readme.txt").string()), "new text");
    // The product file is replaced despite its read-only attribute, and the new copy does not
    // carry it.
    EXPECT_FALSE(shell::HasReadOnlyAttribute((target / "readme.txt").string()));
    // The temporary archive is removed although it was hidden and read-only.
    EXPECT_FALSE(fs::exists(target / "instdata.tmp"));
}

TEST_F(InstallFilesTest, SavedArchiveIsHiddenAndTemporaryWhileUnpacked) {
    const std::string zip = (Home().Home() / "download.zip").string();
    MakeZip(zip, {"brivo.exe=program"});
    rtl::TMemoryStream stream;
    stream.LoadFromFile(zip);
    fs::create_directories(Home().Target());
    // Starting at zero makes the check below fail if the handler never samples the file.
    uint32_t attributes = 0;
    // The archive's change handler samples the saved file's attributes when the code passed is 1,
    // so the attributes are read while unpacking is under way.
    Form().KAZip1.OnZipChange = [&](rtl::TObject*, int change) {
        if (change == 1)
            attributes =
                shell::GetFileAttributes((Home().Target() / "instdata.tmp").string()).value_or(0);
    };
    Form().Button1.SetAction(&Form().actAbort);
    Form().acHTTP1Done(&Form().acHTTP1, "application/zip", static_cast<int>(stream.Size()),
                       &stream);
    // Both bits must be set; any other attribute bits are ignored.
    EXPECT_EQ(attributes & (shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_TEMPORARY),
              shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_TEMPORARY);
}

TEST_F(InstallFilesTest, ArchiveThatCannotBeSaved) {
    // Start made no target folder, so the file cannot be created.
    rtl::TMemoryStream stream;
    // The stream holds just two bytes.
    stream.WriteBuffer("PK", 2);
    Form().Button1.SetAction(&Form().actAbort);
    Form().ProgressBar1.Show();
    // No target folder exists, so the handler cannot create the file to save the stream into.
    Form().acHTTP1Done(&Form().acHTTP1, "application/zip", 2, &stream);
    EXPECT_EQ(Snapshot(Form()), Ready("Could not save installation file"));
}

// Its own suite: it ends the application object's loop for good.
class CloseDuringPhaseTest : public InstallerTest {};

TEST_F(CloseDuringPhaseTest, ProgramEndsOnlyAfterThePhaseHasReturned) {
    const std::string zip = (Home().Home() / "download.zip").string();
    MakeZip(zip, {"brivo.exe=program", "readme.txt=read me"});
    rtl::TMemoryStream stream;
    stream.LoadFromFile(zip);
    fs::create_directories(Home().Target());
    // The window is shown so the close box has a visible window to close.
    Form().Show();
    Form().Button1.SetAction(&Form().actAbort);

    // The close box is pressed while the phase lets messages through.
    bool terminatedInside = true;
    // A zero-delay timer runs only when the event loop next runs, which during the phase happens
    // only if the phase lets messages through.
    QTimer::singleShot(0, [&] {
        Form().Close();
        // Records whether the application had already been told to end right after Close, while
        // the phase was still running.
        terminatedInside = forms::TApplication::Instance()->Terminated();
    });
    Form().acHTTP1Done(&Form().acHTTP1, "application/zip", static_cast<int>(stream.Size()),
                       &stream);

    // Closing during the phase did not end the application at once.
    EXPECT_FALSE(terminatedInside);
    // The phase ran to its end, then the close took effect.
    EXPECT_EQ(Snapshot(Form()).Status, "Installation Complete");
    EXPECT_EQ(ListFolder(Home().Target()), (std::vector<std::string>{"brivo.exe", "readme.txt"}));
    // Once the phase returned, the pending close ended the application and hid the window.
    EXPECT_TRUE(forms::TApplication::Instance()->Terminated());
    EXPECT_FALSE(Form().Visible());
}

}  // namespace
