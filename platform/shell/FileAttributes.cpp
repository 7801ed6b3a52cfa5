// DOS file attributes kept in the user.DOSATTRIB extended attribute and the file mode.
#include "shell/FileAttributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

namespace shell {

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool IsNormal(uint32_t attributes) {
    return attributes == 0 || attributes == FILE_ATTRIBUTE_NORMAL;
}

bool NoUserXattrs(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

bool StoreBits(const std::string& path, uint32_t attributes) {
    const std::string text = FormatDosAttributeText(attributes);
    if (setxattr(path.c_str(), kDosAttributeName, text.data(), text.size(), 0) == 0) return true;
    // A file system without user attributes cannot hold bits; a file there reads as normal,
    // so "normal" is still met.
    return NoUserXattrs(errno) && IsNormal(attributes);
}

std::optional<uint32_t> StoredBits(const std::string& path) {
    std::array<char, 64> buffer{};
    const ssize_t n = getxattr(path.c_str(), kDosAttributeName, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    return ParseDosAttributeText(std::string(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace

std::optional<uint32_t> ParseDosAttributeText(const std::string& text) {
    std::string_view s = text;
    if (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
    uint32_t value = 0;
    const char* first = s.data() + 2;
    const char* last = s.data() + s.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, 16);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return value;
}

std::string FormatDosAttributeText(uint32_t attributes) {
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), attributes, 16);
    return "0x" + std::string(digits.data(), result.ptr);
}

bool SetFileAttributes(const std::string& path, uint32_t attributes) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const mode_t finalMode = readOnly ? (mode & ~kWriteBits) : (mode | S_IWUSR);
    // Writing a user attribute needs write permission on the file, so the owner's write bit is
    // put in place first and the read-only mode only after the bits are stored.
    const mode_t writableMode = mode | S_IWUSR;
    if (writableMode != mode && chmod(path.c_str(), writableMode) != 0) return false;
    if (!StoreBits(path, attributes)) {
        const int error = errno;
        if (writableMode != mode) chmod(path.c_str(), mode);
        errno = error;
        return false;
    }
    return finalMode == writableMode || chmod(path.c_str(), finalMode) == 0;
}

std::optional<uint32_t> GetFileAttributes(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    uint32_t bits = StoredBits(path).value_or(FILE_ATTRIBUTE_NORMAL);
    if (bits == 0) bits = FILE_ATTRIBUTE_NORMAL;
    if (access(path.c_str(), W_OK) != 0) bits |= FILE_ATTRIBUTE_READONLY;
    if ((bits & FILE_ATTRIBUTE_READONLY) != 0) bits &= ~FILE_ATTRIBUTE_NORMAL;
    return bits;
}

bool HasReadOnlyAttribute(const std::string& path) {
    const auto bits = GetFileAttributes(path);
    return bits && (*bits & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace shell
