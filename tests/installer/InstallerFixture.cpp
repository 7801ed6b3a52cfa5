// Shared pieces of the installer tests.
#include "InstallerFixture.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace installertest {

std::ostream& operator<<(std::ostream& out, const WindowState& s) {
    // gtest prints a WindowState with this when an EXPECT_EQ on two snapshots fails.
    return out << "{status \"" << s.Status << "\", button \"" << s.Button
               << (s.ButtonEnabled ? "\" enabled" : "\" disabled") << ", bar "
               << (s.BarVisible ? "shown" : "hidden") << " at " << s.BarPosition << "}";
}

// Reads the status label, the button's caption and state, and the progress bar as the window shows
// them at this moment.
WindowState Snapshot(const TFormMain& form) {
    WindowState s;
    s.Status = form.Label3.Caption();
    s.Button = form.Button1.Caption();
    s.ButtonEnabled = form.Button1.Enabled();
    s.BarVisible = form.ProgressBar1.Visible();
    s.BarPosition = form.ProgressBar1.Position();
    return s;
}

WindowState Ready(const std::string& status) {
    // Caption "Start", button enabled, bar visible at position 0.
    return WindowState{status, "Start", true, true, 0};
}

void MakeZip(const std::string& out, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        // Debian's interpreter: a version manager's shim on PATH costs a second per start.
        "/usr/bin/python3", std::string(BRIVO_SOURCE_DIR) + "/tests/installer/make_zip.py", out};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string command;
    for (const std::string& a : argv) {
        command += '\'';
        // Each argument is wrapped in single quotes, and a quote inside becomes '\'' (close,
        // escaped quote, reopen). For example it's becomes 'it'\''s'.
        for (const char c : a) command += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        command += "' ";
    }
    // A non-zero exit from the script is a failure whose message includes the full command.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::vector<std::string> ListFolder(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error_code overload, a missing or unreadable folder gives an empty list instead of
    // throwing.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Sorted so the tests can compare with a fixed vector whatever order the directory gives.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ValidateDesktopFile(const std::string& path) {
    // stderr is merged into the output, so all complaints end up in the returned text.
    const std::string command = "desktop-file-validate '" + path + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        // A failing exit with no output still gives text, so it is never read as "valid".
        if (pclose(pipe) != 0 && output.empty()) output = "desktop-file-validate failed";
    }
    return output;
}

TestHome::TestHome() {
    const fs::path config = Home() / ".config";
    fs::create_directories(config);
    // Makes the desktop $HOME/Desktop through the XDG user-dirs file, not through environment
    // variables.
    std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n";
    // setenv is why the header requires this to run before any thread starts.
    setenv("HOME", Home().c_str(), 1);
    // Unset so nothing inherited from the real environment overrides the files under the temporary
    // home.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DESKTOP_DIR");
}

void TestHome::ClearDesktop() const {
    std::error_code ec;
    // Owner permissions are added through the whole tree first, so read-only files and folders
    // left by a test can be removed.
    for (auto it = fs::recursive_directory_iterator(Desktop(), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Errors are collected in ec, so a desktop that does not exist is not a failure.
    fs::remove_all(Desktop(), ec);
}

std::unique_ptr<TestHome> InstallerTest::FHome;
std::unique_ptr<forms::TApplication> InstallerTest::FApp;

void InstallerTest::SetUpTestSuite() {
    // HOME is created once per program and never reset, so every suite shares the same temporary
    // home.
    if (!FHome) FHome = std::make_unique<TestHome>();
    // Created again for each suite after TearDownTestSuite has dropped it.
    if (!FApp) FApp = std::make_unique<forms::TApplication>();
}

void InstallerTest::TearDownTestSuite() {
    FApp.reset();
}

void InstallerTest::SetUp() {
    // Clearing the desktop also removes the target folder, so each test starts without installed
    // files.
    Home().ClearDesktop();
    // The form is destroyed in TearDown, before the suite's teardown drops the application object.
    FForm = std::make_unique<TFormMain>(nullptr);
}

void InstallerTest::TearDown() {
    FForm.reset();
}

void InstallerTest::EnterUnpackingState() {
    TFormMain& form = Form();
    form.Button1.SetAction(&form.actAbort);
    form.actAbort.SetEnabled(false);
    form.Label3.Show();
    form.ProgressBar1.Show();
    // The bar is left at 100, as at the end of a download.
    form.ProgressBar1.SetPosition(100);
}

std::string InstallerTest::PlaceArchive(const std::vector<std::string>& args) {
    // Needed because SetUp's ClearDesktop removed the target folder.
    fs::create_directories(Home().Target());
    const std::string path = (Home().Target() / "instdata.tmp").string();
    MakeZip(path, args);
    return path;
}

}  // namespace installertest
