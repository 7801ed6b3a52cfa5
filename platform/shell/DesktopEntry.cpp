// Desktop Entry text and file writing.
#include "DesktopEntry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

// Handed to posix_spawnp below so that gio runs with this process's environment, including
// whatever it needs to reach the desktop session.
extern char** environ;

namespace shell {

namespace {

// Any of these characters in an Exec argument forces the whole argument into double quotes.
constexpr std::string_view kCharsNeedingQuotes = " \t\n\"'\\><~|&;$*?#()`";
// Inside double quotes, each of these characters gets a backslash in front of it.
constexpr std::string_view kCharsEscapedInQuotes = "\"`$\\";

// How long the trust mark may take before the helper is stopped.
constexpr auto kTrustMarkLimit = std::chrono::seconds(2);

// Each "%" is doubled, so "50%" becomes "50%%" and is not taken as a field code such as %f.
String EscapePercent(const String& text) {
    String out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

void AppendKey(String& out, std::string_view key, const String& value) {
    out.append(key);
    out += '=';
    out += EscapeDesktopValue(value);
    out += '\n';
}

// Retries after EINTR. A result of 0 counts as failure so the loop cannot spin without progress.
bool WriteAll(int fd, const String& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Closes a descriptor on every way out.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : FFd(fd) {}
    ~FileDescriptor() {
        if (FFd >= 0) ::close(FFd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return FFd; }
    // Closes now and reports whether the close succeeded (a late write error shows here).
    bool Close() {
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0;
    }

  private:
    int FFd;
};

// Runs "gio set FILE metadata::trusted true" with its output discarded. Without a session bus
// GIO cannot store the mark; the entry still works, the desktop then asks the user once.
void MarkTrusted(const String& fileName) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // argv needs writable char pointers, so the fixed words are copied into local strings whose
    // buffers stay alive until the spawn returns.
    String program = "gio", verb = "set", file = fileName, key = "metadata::trusted",
           value = "true";
    char* argv[] = {program.data(), verb.data(), file.data(), key.data(), value.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks gio up on PATH. If it cannot be started, the mark is quietly skipped.
    const int rc = posix_spawnp(&pid, "gio", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;

    const auto deadline = std::chrono::steady_clock::now() + kTrustMarkLimit;
    int status = 0;
    // Polls every 5 ms rather than blocking, so a gio that hangs delays the caller by at most
    // kTrustMarkLimit. A waitpid error also ends the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

String EscapeDesktopValue(const String& value) {
    String out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

String QuoteExecArgument(const String& argument) {
    if (argument.empty()) return "\"\"";
    String text = EscapePercent(argument);
    // The check runs on the percent-escaped text. "%" is not in the quoting set, so "a%b" comes
    // back as "a%%b" without quotes.
    if (text.find_first_of(kCharsNeedingQuotes) == String::npos) return text;
    String out = "\"";
    for (const char c : text) {
        if (kCharsEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

String ExecLine(const String& program, const String& arguments) {
    String line = QuoteExecArgument(program);
    if (!arguments.empty()) {
        line += ' ';
        // Arguments are written as given, only with "%" doubled. The caller is responsible for
        // quoting inside them.
        line += EscapePercent(arguments);
    }
    return line;
}

String FormatDesktopEntry(const TDesktopEntry& entry) {
    String out = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    AppendKey(out, "Name", entry.Name);
    // The quoted Exec text then gets the general escapes. Program "/a$b c" becomes "\"/a\$b c\""
    // and is written as "\"/a\\$b c\"".
    AppendKey(out, "Exec", ExecLine(entry.Program, entry.Arguments));
    if (!entry.Path.empty()) AppendKey(out, "Path", entry.Path);
    if (!entry.Comment.empty()) AppendKey(out, "Comment", entry.Comment);
    out += "Terminal=false\n";
    return out;
}

bool WriteDesktopEntry(const String& fileName, const TDesktopEntry& entry) {
    // O_CLOEXEC keeps the descriptor out of any program started while it is open. O_TRUNC drops
    // older content before the new text is written.
    FileDescriptor fd(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755));
    if (fd.Get() < 0) return false;
    // The mode given to open only applies to a new file and is narrowed by the umask.
    if (!WriteAll(fd.Get(), FormatDesktopEntry(entry)) || ::fchmod(fd.Get(), 0755) != 0)
        return false;
    // Close is checked because a delayed write error can show up only there.
    if (!fd.Close()) return false;
    // Runs only after the file is complete and closed. Its outcome does not change the result.
    MarkTrusted(fileName);
    return true;
}

}  // namespace shell
