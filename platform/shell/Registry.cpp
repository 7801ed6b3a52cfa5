// Shell-folder registry values answered from the XDG user dirs.
#include "shell/Registry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "rtl/StrUtils.h"

namespace shell {

namespace {

// An environment variable that is set to a non-empty value.
std::optional<std::string> Env(const char* name) {
    // An empty variable counts as unset, so HOME="" makes every HOME-based value missing.
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// An XDG base folder variable: only an absolute path counts, as the base-directory rules say.
std::optional<std::string> XdgBase(const char* name, const char* homeRelative) {
    // Env never returns an empty string, so [0] is in range. A relative XDG_CONFIG_HOME such as
    // "cfg" is ignored in favour of $HOME/.config.
    if (auto value = Env(name); value && (*value)[0] == '/') return value;
    if (auto home = Env("HOME")) return *home + homeRelative;
    return std::nullopt;
}

// "SOFTWARE/Microsoft/x\" and "software\microsoft\x" both normalize to "software\microsoft\x":
// lower case, "/" turned into "\", trailing backslashes dropped.
std::string NormalizedKey(const std::string& key) {
    std::string out = rtl::LowerCase(key);
    for (char& c : out)
        if (c == '/') c = '\\';
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

bool IsShellFoldersKey(const std::string& key) {
    return NormalizedKey(key) == NormalizedKey(TRegistry::kShellFoldersKey);
}

std::optional<std::string> ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::optional<std::string> DesktopFolder() {
    // An empty home makes a $HOME-relative line fail to parse, which lets the lookup fall through
    // to the later choices.
    const std::string home = Env("HOME").value_or("");
    if (const auto config = XdgBase("XDG_CONFIG_HOME", "/.config")) {
        if (const auto text = ReadFileText(*config + "/user-dirs.dirs")) {
            if (auto value = ParseUserDirsValue(*text, "DESKTOP", home)) return value;
        }
    }
    // The environment value is taken as it is, without the absolute-path check applied to the base
    // folders.
    if (auto value = Env("XDG_DESKTOP_DIR")) return value;
    if (!home.empty()) return home + "/Desktop";
    return std::nullopt;
}

std::optional<std::string> StartMenuFolder() {
    // Whether the folder actually exists is not checked.
    if (const auto data = XdgBase("XDG_DATA_HOME", "/.local/share")) return *data + "/applications";
    return std::nullopt;
}

// The value of one line XDG_<name>_DIR="...", or nullopt when the line is not of that form.
std::optional<std::string> LineValue(std::string_view line, const std::string& key,
                                     const std::string& home) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    line.remove_prefix(i);
    // The key must be followed directly by '="'. Spaces around "=" reject the line, and so does a
    // longer name such as XDG_DESKTOP_DIRX.
    if (line.substr(0, key.size()) != key) return std::nullopt;
    line.remove_prefix(key.size());
    if (line.substr(0, 2) != "=\"") return std::nullopt;
    line.remove_prefix(2);

    std::string value;
    bool closed = false;
    for (size_t p = 0; p < line.size(); ++p) {
        // A backslash takes the next character literally. A backslash that ends the line is kept
        // as it is.
        if (line[p] == '\\' && p + 1 < line.size()) {
            value += line[++p];
        } else if (line[p] == '"') {
            closed = true;
            break;
        } else {
            value += line[p];
        }
    }
    // A line whose quote is never closed is rejected. Any text after the closing quote is ignored.
    if (!closed) return std::nullopt;
    // Only "$HOME" itself or "$HOME/..." is relative; an escaped \$HOME was a literal text.
    const bool literalDollar = line.substr(0, 2) == "\\$";
    // "$HOME/Desktop" with home "/home/u" gives "/home/u/Desktop". "$HOMEDIR" is not replaced,
    // fails the absolute-path test and yields nullopt.
    if (!literalDollar && value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
        if (home.empty()) return std::nullopt;
        return home + value.substr(5);
    }
    if (!value.empty() && value[0] == '/') return value;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ParseUserDirsValue(const std::string& text, const std::string& name,
                                              const std::string& home) {
    // Name "DESKTOP" gives the key XDG_DESKTOP_DIR.
    const std::string key = "XDG_" + name + "_DIR";
    std::optional<std::string> result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Strips the carriage return from files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A later valid line replaces an earlier one. An invalid line leaves the earlier result in
        // place.
        if (auto value = LineValue(line, key, home)) result = std::move(value);
    }
    return result;
}

bool TRegistry::KeyExists(const std::string& key) const {
    // Only the shell folders key exists, in any letter case or slash spelling; no real registry is
    // consulted.
    return IsShellFoldersKey(key);
}

std::optional<std::string> TRegistry::ReadString(const std::string& key,
                                                 const std::string& valueName) const {
    if (!IsShellFoldersKey(key)) return std::nullopt;
    if (rtl::SameText(valueName, "Desktop")) return DesktopFolder();
    if (rtl::SameText(valueName, "Start Menu")) return StartMenuFolder();
    // The key exists but other values, such as "SendTo", are reported missing.
    return std::nullopt;
}

}  // namespace shell
