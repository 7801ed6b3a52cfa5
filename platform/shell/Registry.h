// The current user's registry, read only, as far as the shell folders need it. The values are
// answered from the XDG user dirs and the environment at the time of each query:
//
//   key kShellFoldersKey, value "Desktop":    XDG_DESKTOP_DIR of
//       ${XDG_CONFIG_HOME:-$HOME/.config}/user-dirs.dirs, else the environment's
//       XDG_DESKTOP_DIR, else $HOME/Desktop
//   key kShellFoldersKey, value "Start Menu": ${XDG_DATA_HOME:-$HOME/.local/share}/applications
//   every other value ("SendTo", ...) and every other key (kMapGroupsKey, ...): missing
//
// Key and value names compare without regard to letter case, and "/" counts like "\" in keys.
// A value that needs HOME is missing when HOME is unset or empty.
//
//   shell::TRegistry reg;
//   if (auto desktop = reg.ReadString(shell::TRegistry::kShellFoldersKey, "Desktop")) ...
#pragma once

#include <optional>
#include <string>

namespace shell {

class TRegistry {
  public:
    static constexpr const char* kShellFoldersKey =
        "Software\\MicroSoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
    static constexpr const char* kMapGroupsKey =
        "Software\\MicroSoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups";

    // True when the key can be opened for reading (it is never created).
    bool KeyExists(const std::string& key) const;
    // The string value ValueName of Key; nullopt when the key or the value is missing.
    std::optional<std::string> ReadString(const std::string& key,
                                          const std::string& valueName) const;
};

// The value of XDG_<name>_DIR in the text of a user-dirs.dirs file, with $HOME replaced by
// home: the last line of the form XDG_<name>_DIR="$HOME/path" or XDG_<name>_DIR="/path"
// counts (backslash escapes inside the quotes are undone); other lines are ignored. nullopt
// when no line sets it, or when it is relative to $HOME and home is empty.
std::optional<std::string> ParseUserDirsValue(const std::string& text, const std::string& name,
                                              const std::string& home);

}  // namespace shell
