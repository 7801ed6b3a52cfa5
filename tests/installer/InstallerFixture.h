// Shared pieces of the installer tests: a throwaway home with an XDG desktop folder, the
// application object and a fresh installer window per test, archives written by Python's
// zipfile, and a snapshot of what the window shows.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "forms/Application.h"
#include "uMain.h"

namespace installertest {

namespace fs = std::filesystem;

// What the window shows: the parts every scenario checks.
struct WindowState {
    std::string Status;
    std::string Button;  // Button1's caption
    bool ButtonEnabled = true;
    bool BarVisible = false;
    int BarPosition = 0;
    bool operator==(const WindowState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const WindowState& s);

WindowState Snapshot(const TFormMain& form);
// The state every failure ends in: the status, "Start" enabled, the bar shown at 0.
WindowState Ready(const std::string& status);

// Writes a ZIP archive with tests/installer/make_zip.py (arguments as that script takes them).
void MakeZip(const std::string& out, const std::vector<std::string>& args);
// The names in a folder, sorted, hidden ones included.
std::vector<std::string> ListFolder(const fs::path& folder);
// desktop-file-validate's verdict on a file: empty when valid, else its complaints.
std::string ValidateDesktopFile(const std::string& path);

// HOME is a temporary folder whose user-dirs.dirs puts the desktop at $HOME/Desktop. Set once
// per test program, before any thread starts.
class TestHome {
  public:
    TestHome();
    const fs::path& Home() const { return FDir.path(); }
    fs::path Desktop() const { return FDir.path() / "Desktop"; }
    fs::path Target() const { return Desktop() / "Brivo"; }
    // Removes the desktop folder and everything in it.
    void ClearDesktop() const;

  private:
    testsupport::TempDir FDir{"brivo-home"};
};

// A test with the application object, a fresh window and a clean desktop.
class InstallerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    TFormMain& Form() { return *FForm; }
    static TestHome& Home() { return *FHome; }
    // The window as OnDone finds it: Button1 on the disabled Abort, status and bar shown.
    void EnterUnpackingState();
    // Places an archive made by make_zip.py as the target folder's "instdata.tmp".
    std::string PlaceArchive(const std::vector<std::string>& args);

    static std::unique_ptr<TestHome> FHome;
    static std::unique_ptr<forms::TApplication> FApp;
    std::unique_ptr<TFormMain> FForm;
};

}  // namespace installertest
