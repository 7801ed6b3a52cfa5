// Byte-string, path and file helpers of the runtime library.
#include "StrUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <vector>

namespace rtl {

String IntToStr(long long value) {
    return std::to_string(value);
}

bool TryStrToInt(std::string_view text, int& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a leading minus but not a plus, so the plus is skipped here; a lone "+"
    // fails.
    if (*first == '+') ++first;
    if (first == last) return false;
    int parsed = 0;
    const auto [ptr, ec] = std::from_chars(first, last, parsed, 10);
    // Trailing characters ("12a"), leading blanks and values outside int all fail, leaving value
    // unchanged.
    if (ec != std::errc() || ptr != last) return false;
    value = parsed;
    return true;
}

int StrToIntDef(std::string_view text, int Default) {
    int value = 0;
    return TryStrToInt(text, value) ? value : Default;
}

bool IsBlank(char c) {
    // Every byte up to 32, control characters included, is blank; the unsigned cast keeps bytes
    // 128 and up non-blank.
    return static_cast<unsigned char>(c) <= 32;
}

String TrimLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    return String(text.substr(i));
}

String TrimRight(std::string_view text) {
    size_t n = text.size();
    while (n > 0 && IsBlank(text[n - 1])) --n;
    return String(text.substr(0, n));
}

String Trim(std::string_view text) {
    return TrimLeft(TrimRight(text));
}

String LowerCase(std::string_view text) {
    String out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

String UpperCase(std::string_view text) {
    String out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    return LowerCase(a) == LowerCase(b);
}

String ExpandFileName(const String& fileName) {
    String path = fileName;
    if (path.empty() || path[0] != '/') {
        std::vector<char> cwd(4096);
        if (getcwd(cwd.data(), cwd.size()) != nullptr) path = String(cwd.data()) + "/" + path;
    }
    std::vector<String> parts;
    size_t start = 0;
    // Using <= also takes the part after the final slash; "." and empty parts drop and ".."
    // removes the previous one, never above the root. "/a/./b/../c/" gives "/a/c/", the trailing
    // slash kept.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == String::npos) end = path.size();
        const String part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    String out;
    for (const String& part : parts) out += "/" + part;
    if (out.empty()) out = "/";
    if (path.size() > 1 && path.back() == '/' && out != "/") out += "/";
    return out;
}

String SysErrorMessage(int error) {
    char buffer[256];
    // The GNU strerror_r may return a pointer into buffer or to static text; returning converts it
    // to a String while buffer is still alive.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text;
}

bool FileExists(const String& fileName) {
    struct stat st {};
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const String& dirName) {
    struct stat st {};
    return !dirName.empty() && stat(dirName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const String& dirName) {
    if (dirName.empty()) return false;
    String path = dirName;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (DirectoryExists(path)) return true;
    const size_t slash = path.find_last_of('/');
    // Parents are created first by recursion; slash > 0 stops before trying to create the root
    // itself.
    if (slash != String::npos && slash > 0 && !ForceDirectories(path.substr(0, slash)))
        return false;
    // EEXIST is success only when a directory now stands there, as when another process made it in
    // between; an existing file there gives false.
    return mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(path));
}

bool DeleteFile(const String& fileName) {
    return unlink(fileName.c_str()) == 0;
}

String ExtractFilePath(const String& fileName) {
    const size_t slash = fileName.find_last_of('/');
    // The trailing slash is kept: "/a/b.txt" gives "/a/", a name without a slash gives an empty
    // string.
    return slash == String::npos ? String() : fileName.substr(0, slash + 1);
}

String ExtractFileName(const String& fileName) {
    const size_t slash = fileName.find_last_of('/');
    return slash == String::npos ? fileName : fileName.substr(slash + 1);
}

String ChangeFileExt(const String& fileName, const String& extension) {
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.d/f" with ".txt" gives "/a.d/f.txt",
    // and "x.tar.gz" gives "x.tar.txt".
    if (dot == String::npos || (slash != String::npos && dot < slash)) return fileName + extension;
    return fileName.substr(0, dot) + extension;
}

uint32_t GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000;
    // Milliseconds of the monotonic clock cut to 32 bits, so the count wraps about every 49.7
    // days.
    return static_cast<uint32_t>(ms);
}

}  // namespace rtl
