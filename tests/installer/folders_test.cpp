// Where things go: the installer's target folder from the XDG desktop folder (or its fallback),
// and CreateShortcut's folder, naming and path rules, its Desktop Entry text and its result.
// Each case sets HOME and the XDG variables itself; this program starts no threads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "InstallerFixture.h"
#include "TempDir.h"
#include "shell/DesktopEntry.h"
#include "uCreateShortcut.h"

using namespace installertest;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The environment of one case: HOME (nullopt = unset), XDG_CONFIG_HOME's user-dirs.dirs text
// (nullopt = no file), XDG_DESKTOP_DIR, XDG_DATA_HOME. "~" in a value stands for the case's
// temporary folder.
struct Env {
    // By default HOME lies inside the case's temporary folder, so no case reads or writes the real
    // home; the missing and empty HOME cases override it with nullopt and "" respectively.
    std::optional<std::string> home = "~/home";
    // Leaving this nullopt makes Apply delete any user-dirs.dirs, so the target then comes from
    // XDG_DESKTOP_DIR or the default under HOME.
    std::optional<std::string> userDirs;
    std::optional<std::string> desktopVar;
    std::optional<std::string> dataHome;
};

// Gives each case its own temporary folder and writes the case's environment into the process;
// Apply must run before the code under test reads HOME or any XDG variable.
class EnvironmentTest : public ::testing::Test {
  protected:
    TempDir Dir{"brivo-folders"};
    // Every '~' is replaced, not only a leading one, and text without '~' comes back unchanged;
    // with the folder at /tmp/f, "~/home/Desktop" becomes "/tmp/f/home/Desktop".
    std::string Expand(const std::string& text) const {
        std::string out;
        // Because the user-dirs text also goes through here, a value like "~/desk/" reaches the
        // file as an absolute path, while "$HOME" is left for the code under test to resolve.
        for (const char c : text) out += (c == '~') ? Dir.path().string() : std::string(1, c);
        return out;
    }
    // HOME, XDG_DESKTOP_DIR and XDG_DATA_HOME follow the case, but XDG_CONFIG_HOME is always
    // pointed at a folder inside the temporary folder, so the user's real user-dirs.dirs is never
    // consulted.
    void Apply(const Env& env) {
        // nullopt unsets the variable; any other value, the empty string included, is set after
        // expansion, which is how an empty HOME is kept apart from a missing one.
        const auto set = [this](const char* name, const std::optional<std::string>& value) {
            if (value)
                setenv(name, Expand(*value).c_str(), 1);
            else
                unsetenv(name);
        };
        set("HOME", env.home);
        set("XDG_DESKTOP_DIR", env.desktopVar);
        set("XDG_DATA_HOME", env.dataHome);
        const std::string config = Dir / "config";
        std::filesystem::create_directories(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Removing first keeps a file from an earlier Apply from surviving into a case that wants
        // none; removing a missing file returns false instead of throwing.
        std::filesystem::remove(config + "/user-dirs.dirs");
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before the code under test reads it.
        if (env.userDirs) std::ofstream(config + "/user-dirs.dirs") << Expand(*env.userDirs);
    }
};

// One row of the target-folder table; name also becomes the test's name through the generator at
// the end of the instantiation.
struct TargetCase {
    const char* name;
    Env env;
    const char* expected;  // "~" = the case's temporary folder
};

class TargetFolderTest : public EnvironmentTest, public ::testing::WithParamInterface<TargetCase> {
  protected:
    // The suite keeps one application object alive from before its first case until after its
    // last, while each case builds its own form.
    static void SetUpTestSuite() { App = std::make_unique<forms::TApplication>(); }
    static void TearDownTestSuite() { App.reset(); }
    static std::unique_ptr<forms::TApplication> App;
};
std::unique_ptr<forms::TApplication> TargetFolderTest::App;

TEST_P(TargetFolderTest, DesktopFolderPlusBrivo) {
    // The environment is applied before the form is built, so whatever the form reads from it is
    // this case's.
    Apply(GetParam().env);
    const TFormMain form(nullptr);
    // The expected text is expanded the same way; "~/home/Desktop/..." becomes the temporary
    // folder's path followed by "/home/Desktop/...".
    EXPECT_EQ(form.GetTargetFolder(), Expand(GetParam().expected));
}

// The user-dirs value with $HOME resolves against the case's HOME; a trailing slash in user-dirs
// gives no doubled slash; XDG_DESKTOP_DIR alone is used; with none of these the folder is Desktop
// under HOME; a missing or empty HOME falls back to the fixed folder under /tmp.
INSTANTIATE_TEST_SUITE_P(
    Environments, TargetFolderTest,
    ::testing::Values(TargetCase{"UserDirsRelativeToHome",
                                 {.userDirs = "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"},
                                 "~/home/Schreibtisch/Brivo/"},
                      TargetCase{"UserDirsEndingWithSlash",
                                 {.userDirs = "XDG_DESKTOP_DIR=\"~/desk/\"\n"},
                                 "~/desk/Brivo/"},
                      TargetCase{
                          "EnvironmentVariable", {.desktopVar = "~/envdesk"}, "~/envdesk/Brivo/"},
                      TargetCase{"DefaultDesktop", {}, "~/home/Desktop/Brivo/"},
                      TargetCase{"NoHome", {.home = std::nullopt}, "/tmp/velmora/brivo/"},
                      TargetCase{"EmptyHome", {.home = ""}, "/tmp/velmora/brivo/"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the shortcut table; fileName, subFolder, makeFolders, expectedLink and expectedLines
// are expanded, the other strings are passed as written.
struct ShortcutCase {
    const char* name;
    Env env;
    std::string fileName;
    // Held as a plain byte, so a row can carry a number outside the known places and still be cast
    // to TShortcutLocation.
    uint8_t location;
    std::string shortcutName, subFolder, workingFolder, arguments, description;
    std::vector<std::string> makeFolders;  // folders that exist before the call
    const char* expectedLink;              // "" = no link
    std::vector<std::string> expectedLines;
};

class CreateShortcutTest : public EnvironmentTest,
                           public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P(CreateShortcutTest, FolderNameAndContent) {
    const ShortcutCase& c = GetParam();
    Apply(c.env);
    // Folders are made after Apply, so a path under the case's HOME or data folder already exists
    // when the shortcut is written.
    for (const std::string& folder : c.makeFolders)
        std::filesystem::create_directories(Expand(folder));
    // A non-empty start value lets the rows that expect no link prove that CreateShortcut empties
    // the output instead of leaving it as it was.
    std::string link = "left over";
    CreateShortcut(Expand(c.fileName), static_cast<TShortcutLocation>(c.location), c.shortcutName,
                   Expand(c.subFolder), c.workingFolder, c.arguments, c.description, link);
    EXPECT_EQ(link, Expand(c.expectedLink));
    // A row without a link has no file to read, so its only check is the empty output above.
    if (link.empty()) return;
    const std::string text = ReadFile(link);
    for (const std::string& line : c.expectedLines)
        EXPECT_NE(text.find(Expand(line) + "\n"), std::string::npos) << line << " in\n" << text;
    // An empty string from ValidateDesktopFile is taken as the written file passing validation.
    EXPECT_EQ(ValidateDesktopFile(link), "");
}

// The default desktop below the default HOME; rows that write there create it first, because
// CreateShortcut writes nothing into a missing folder.
const std::vector<std::string> kDesktop = {"~/home/Desktop"};

// An empty name takes the program's file name without extension and Path its folder with a slash;
// a desktop folder ending in "/" is joined as written, giving "//"; slFolder writes into subFolder
// itself; slStartMenu writes into XDG_DATA_HOME/applications/subFolder with arguments appended to
// Exec and the working folder as Path; a missing subfolder, a missing HOME, slSendTo,
// slQuickLaunch and the value 9 each leave the link empty.
INSTANTIATE_TEST_SUITE_P(
    Places, CreateShortcutTest,
    ::testing::Values(
        ShortcutCase{"DesktopNameFromProgram",
                     {},
                     "~/x/brivo.exe",
                     slDesktop,
                     "",
                     "",
                     "",
                     "",
                     "",
                     kDesktop,
                     "~/home/Desktop/brivo.desktop",
                     {"[Desktop Entry]", "Type=Application", "Version=1.0", "Name=brivo",
                      "Exec=~/x/brivo.exe", "Path=~/x/", "Terminal=false"}},
        ShortcutCase{"DesktopFolderEndingWithSlashIsJoinedAsItIs",
                     {.userDirs = "XDG_DESKTOP_DIR=\"$HOME/Desktop/\"\n"},
                     "~/x/brivo.exe",
                     slDesktop,
                     "Brivo",
                     "",
                     "",
                     "",
                     "",
                     kDesktop,
                     "~/home/Desktop//Brivo.desktop",
                     {"Name=Brivo"}},
        ShortcutCase{"FolderIsTheSubFolderItself",
                     {},
                     "/opt/tool/run",
                     slFolder,
                     "Tool",
                     "~/links",
                     "",
                     "",
                     "",
                     {"~/links"},
                     "~/links/Tool.desktop",
                     {"Name=Tool", "Exec=/opt/tool/run", "Path=/opt/tool/"}},
        ShortcutCase{"StartMenuWithSubFolder",
                     {.dataHome = "~/data"},
                     "/opt/b/brivo.exe",
                     slStartMenu,
                     "Brivo",
                     "Velmora",
                     "/srv/work",
                     "--fast",
                     "The product",
                     {"~/data/applications/Velmora"},
                     "~/data/applications/Velmora/Brivo.desktop",
                     {"Exec=/opt/b/brivo.exe --fast", "Path=/srv/work", "Comment=The product"}},
        ShortcutCase{"MissingSubFolderWritesNothing",
                     {.dataHome = "~/data"},
                     "/opt/b/brivo.exe",
                     slStartMenu,
                     "Brivo",
                     "Nowhere",
                     "",
                     "",
                     "",
                     {"~/data/applications"},
                     "",
                     {}},
        ShortcutCase{"NoDesktopWithoutHome",
                     {.home = std::nullopt},
                     "/opt/b/brivo.exe",
                     slDesktop,
                     "Brivo",
                     "",
                     "",
                     "",
                     "",
                     {},
                     "",
                     {}},
        ShortcutCase{"SendToHasNoFolder",
                     {},
                     "/opt/b/brivo.exe",
                     slSendTo,
                     "",
                     "",
                     "",
                     "",
                     "",
                     kDesktop,
                     "",
                     {}},
        ShortcutCase{"QuickLaunchHasNoFolder",
                     {},
                     "/opt/b/brivo.exe",
                     slQuickLaunch,
                     "",
                     "",
                     "",
                     "",
                     "",
                     kDesktop,
                     "",
                     {}},
        ShortcutCase{
            "UnknownPlace", {}, "/opt/b/brivo.exe", 9, "", "", "", "", "", kDesktop, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Exec quoting: what the file holds for a program path, and that the desktop accepts it.
struct ExecCase {
    // The path handed to the entry as the program to run.
    const char* program;
    const char* execValue;  // as written in the file
};

// Needs no environment: each case writes a desktop entry directly into its own temporary folder.
class ExecQuotingTest : public ::testing::TestWithParam<ExecCase> {};

TEST_P(ExecQuotingTest, ProgramPathIsQuotedAndEscaped) {
    TempDir dir{"brivo-exec"};
    // Only the program differs between rows; the other fields stay fixed.
    shell::TDesktopEntry entry{"Brivo", GetParam().program, "", "/tmp/", ""};
    const std::string file = dir / "Brivo.desktop";
    // Stopping here on a failed write keeps the reads below from checking a file that does not
    // exist.
    ASSERT_TRUE(shell::WriteDesktopEntry(file, entry));
    const std::string text = ReadFile(file);
    // The leading "\nExec=" and trailing "\n" require the whole Exec value to equal execValue, not
    // merely contain it.
    EXPECT_NE(text.find(std::string("\nExec=") + GetParam().execValue + "\n"), std::string::npos)
        << text;
    EXPECT_EQ(ValidateDesktopFile(file), "");
}

// Read as file text: a plain path is left bare; a space or a single quote only adds double quotes;
// $, " and ` are quoted and preceded by two backslashes; one backslash becomes four; % is doubled
// with no quotes.
INSTANTIATE_TEST_SUITE_P(
    Paths, ExecQuotingTest,
    ::testing::Values(ExecCase{"/opt/brivo/brivo.exe", "/opt/brivo/brivo.exe"},
                      ExecCase{"/home/a b/Brivo/brivo.exe", "\"/home/a b/Brivo/brivo.exe\""},
                      ExecCase{"/home/a$b/brivo.exe", "\"/home/a\\\\$b/brivo.exe\""},
                      ExecCase{"/home/a\"b/brivo.exe", "\"/home/a\\\\\"b/brivo.exe\""},
                      ExecCase{"/home/a`b/brivo.exe", "\"/home/a\\\\`b/brivo.exe\""},
                      ExecCase{"/home/a\\b/brivo.exe", "\"/home/a\\\\\\\\b/brivo.exe\""},
                      ExecCase{"/home/it's/brivo.exe", "\"/home/it's/brivo.exe\""},
                      ExecCase{"/home/100%/brivo.exe", "/home/100%%/brivo.exe"}));

}  // namespace
