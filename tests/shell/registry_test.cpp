// Shell-folder registry values from the XDG user dirs, driven through the environment.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/Registry.h"

namespace {

using shell::TRegistry;
using Opt = std::optional<std::string>;

// The four variables each Environment saves, sets and restores; no other variable is touched.
const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DESKTOP_DIR"};

// Sets the variables of one case (nullopt = unset) and puts them back afterwards. Runs before
// any thread starts.
class Environment {
  public:
    // For each listed variable, saves its current value, then sets it from values or unsets it
    // when values does not name it, so a case sees only the variables it lists.
    explicit Environment(const std::map<std::string, Opt>& values) {
        for (const char* name : kVariables) {
            const char* old = std::getenv(name);
            FSaved[name] = old ? Opt(old) : std::nullopt;
            const auto it = values.find(name);
            Set(name, it == values.end() ? std::nullopt : it->second);
        }
    }
    // Restores each saved value, unsetting the variables that were unset before.
    ~Environment() {
        for (const auto& [name, value] : FSaved) Set(name, value);
    }

  private:
    // nullopt unsets; any other value overwrites, because setenv is called with overwrite 1.
    static void Set(const std::string& name, const Opt& value) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, Opt> FSaved;
};

// Replaces every "{T}" with root, for example "{T}/home" becomes root + "/home".
std::string Expand(std::string text, const std::string& root) {
    for (size_t p; (p = text.find("{T}")) != std::string::npos;) text.replace(p, 3, root);
    return text;
}

TEST(Registry, ShellFoldersFollowTheUserDirs) {
    struct Case {
        const char* name;
        std::map<std::string, Opt> env;  // "{T}" stands for the test's folder
        const char* userDirsFile;        // written under {T}, nullptr for none
        const char* userDirsText;
        Opt desktop, startMenu;
    };
    const Case cases[] = {
        {"home only",
         {{"HOME", "{T}/home"}},
         nullptr,
         nullptr,
         "{T}/home/Desktop",
         "{T}/home/.local/share/applications"},
        {"user dirs under HOME",
         {{"HOME", "{T}/home"}},
         "home/.config/user-dirs.dirs",
         "# written by the user-dirs tool\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
         "{T}/home/Schreibtisch",
         "{T}/home/.local/share/applications"},
        {"config home, absolute value with escapes",
         {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "{T}/cfg"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"/srv/My \\\"Desk\\\" \\$x \\\\ y\"\n",
         "/srv/My \"Desk\" $x \\ y",
         "{T}/home/.local/share/applications"},
        {"last valid line counts",
         {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "{T}/cfg"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"$HOME/First\"\r\n  XDG_DESKTOP_DIR=\"$HOME/Second\"\r\n"
         "XDG_DESKTOP_DIR=\"relative\"\n#XDG_DESKTOP_DIR=\"/commented\"\n",
         "{T}/home/Second",
         "{T}/home/.local/share/applications"},
        {"file without the line, environment value",
         {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "{T}/cfg"}, {"XDG_DESKTOP_DIR", "/env/desk"}},
         "cfg/user-dirs.dirs",
         "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/env/desk",
         "{T}/home/.local/share/applications"},
        {"only invalid lines fall back to HOME",
         {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "{T}/cfg"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"Desk\"\nXDG_DESKTOP_DIR=\"/unterminated\nXDG_DESKTOP_DIR=$HOME/x\n",
         "{T}/home/Desktop",
         "{T}/home/.local/share/applications"},
        {"relative base folders are ignored",
         {{"HOME", "{T}/home"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "data"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"/from/relative/config\"\n",
         "{T}/home/Desktop",
         "{T}/home/.local/share/applications"},
        {"no HOME, nothing else", {}, nullptr, nullptr, std::nullopt, std::nullopt},
        {"empty HOME, file value relative to it",
         {{"HOME", ""}, {"XDG_CONFIG_HOME", "{T}/cfg"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n",
         std::nullopt,
         std::nullopt},
        {"no HOME, absolute values",
         {{"XDG_CONFIG_HOME", "{T}/cfg"}, {"XDG_DATA_HOME", "{T}/data"}},
         "cfg/user-dirs.dirs",
         "XDG_DESKTOP_DIR=\"/abs/desk\"\n",
         "/abs/desk",
         "{T}/data/applications"},
        {"no HOME, environment desktop",
         {{"XDG_DESKTOP_DIR", "/env/desk"}},
         nullptr,
         nullptr,
         "/env/desk",
         std::nullopt},
    };
    // One registry serves every case, so the expectations require ReadString to look at the
    // environment and the file at each call.
    const TRegistry registry;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own empty folder, removed when the iteration ends.
        testsupport::TempDir dir;
        const std::string root = dir.path().string();
        std::map<std::string, Opt> env;
        // Case values get their "{T}" replaced by this case's folder; nullopt stays nullopt,
        // meaning unset.
        for (const auto& [name, value] : c.env)
            env[name] = value ? Opt(Expand(*value, root)) : std::nullopt;
        // Creates the parent folders first, since the file lies one or two levels below the test's
        // folder.
        if (c.userDirsFile) {
            const std::filesystem::path file = dir.path() / c.userDirsFile;
            std::filesystem::create_directories(file.parent_path());
            dir.WriteFile(c.userDirsFile, c.userDirsText);
        }
        // Relative base folders would be looked up from the current folder: go to the test's
        // folder so that they would be found there if they were (wrongly) used.
        const auto cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        // The environment is set after the folder change and stays set until the end of this
        // iteration.
        const Environment scoped(env);
        const Opt desktop = registry.ReadString(TRegistry::kShellFoldersKey, "Desktop");
        const Opt startMenu = registry.ReadString(TRegistry::kShellFoldersKey, "Start Menu");
        // The working folder is put back before the checks so a failing check leaves it as it was.
        std::filesystem::current_path(cwd);
        EXPECT_EQ(desktop, c.desktop ? Opt(Expand(*c.desktop, root)) : std::nullopt);
        EXPECT_EQ(startMenu, c.startMenu ? Opt(Expand(*c.startMenu, root)) : std::nullopt);
    }
}

TEST(Registry, KeysAndValuesByNameWithoutCase) {
    // Only HOME is set; the other three variables are unset for this test.
    const Environment scoped({{"HOME", "/home/u"}});
    const TRegistry registry;
    EXPECT_TRUE(registry.KeyExists(TRegistry::kShellFoldersKey));
    // The key matches regardless of case and with a trailing backslash, and the value name
    // "DESKTOP" matches regardless of case too.
    EXPECT_EQ(
        registry.ReadString(
            "software\\microsoft\\windows\\currentversion\\explorer\\shell folders\\", "DESKTOP"),
        "/home/u/Desktop");
    // Forward slashes are accepted as key separators as well.
    EXPECT_EQ(registry.ReadString(
                  "Software/MicroSoft/Windows/CurrentVersion/Explorer/Shell Folders", "start menu"),
              "/home/u/.local/share/applications");
    // An unknown value name and an empty one both read as nullopt.
    EXPECT_EQ(registry.ReadString(TRegistry::kShellFoldersKey, "SendTo"), std::nullopt);
    EXPECT_EQ(registry.ReadString(TRegistry::kShellFoldersKey, ""), std::nullopt);
    // The map-groups key is not present and so yields no values.
    EXPECT_FALSE(registry.KeyExists(TRegistry::kMapGroupsKey));
    EXPECT_EQ(registry.ReadString(TRegistry::kMapGroupsKey, "Quick Launch"), std::nullopt);
    EXPECT_EQ(registry.ReadString("Software\\Other", "Desktop"), std::nullopt);
}

TEST(Registry, UserDirsLineForms) {
    struct Case {
        const char* text;
        Opt value;
    };
    // "$HOME" alone or followed by "/" is replaced by the home folder; "$HOMEx" is not, and an
    // escaped "\$HOME" stays literal and is therefore relative. A leading tab and a comment after
    // the closing quote are allowed; spaces around "=", a longer variable name and an empty value
    // are rejected.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME\"", "/h"},
        {"XDG_DESKTOP_DIR=\"$HOME/\"", "/h/"},
        {"XDG_DESKTOP_DIR=\"$HOMEx/d\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"\\$HOME/d\"", std::nullopt},
        {"\tXDG_DESKTOP_DIR=\"/d\" # trailing", "/d"},
        {"XDG_DESKTOP_DIR = \"/d\"", std::nullopt},
        {"XDG_DESKTOP_DIRX=\"/d\"", std::nullopt},
        {"XDG_DESKTOP_DIR=\"\"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // "DESKTOP" selects the XDG_DESKTOP_DIR line and "/h" is the home folder put in place of
        // $HOME.
        EXPECT_EQ(shell::ParseUserDirsValue(c.text, "DESKTOP", "/h"), c.value);
    }
}

}  // namespace
