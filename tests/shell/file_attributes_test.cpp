// DOS file attributes: the stored text, the mode bits, and what an unprivileged user meets.
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "shell/FileAttributes.h"

namespace {

using namespace shell;

std::string StoredText(const std::string& path) {
    std::array<char, 64> buffer{};
    const ssize_t n = getxattr(path.c_str(), kDosAttributeName, buffer.data(), buffer.size());
    return n < 0 ? std::string("<none>") : std::string(buffer.data(), static_cast<size_t>(n));
}

// Masks to the permission bits 07777, dropping the file-type bits; a failing stat is reported as a
// test failure and yields 0.
mode_t Mode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(FileAttributes, StoresTextAndMirrorsReadOnlyInMode) {
    struct Case {
        mode_t before;
        uint32_t attributes;
        const char* text;
        mode_t after;
    };
    // The stored text is "0x" with lowercase hex and no leading zeros. READONLY clears every write
    // bit (0666 to 0444); without it the owner write bit is added (0444 to 0644, 0440 to 0640) and
    // the group and other bits stay as they were.
    const Case cases[] = {
        {0664, FILE_ATTRIBUTE_ARCHIVE, "0x20", 0664},
        {0666, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, "0x3", 0444},
        {0444, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, "0x102", 0644},
        {0440, 0, "0x0", 0640},
        {0600, FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_SYSTEM, "0x1004", 0600},
        {0400, FILE_ATTRIBUTE_READONLY, "0x1", 0400},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh file for every case; the unlink at the end lets the next WriteFile create it
        // anew.
        const std::string path = dir.WriteFile("f", "x");
        ASSERT_EQ(chmod(path.c_str(), c.before), 0);
        EXPECT_TRUE(SetFileAttributes(path, c.attributes));
        EXPECT_EQ(StoredText(path), c.text);
        EXPECT_EQ(Mode(path), c.after);
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST(FileAttributes, ReadsBackStoredBitsAndReadOnly) {
    testsupport::TempDir dir;
    const std::string path = dir.WriteFile("f", "x");
    // A file with no stored attribute reads back as FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(HasReadOnlyAttribute(path));

    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(HasReadOnlyAttribute(path));  // also as root, who may still write it

    // Setting FILE_ATTRIBUTE_NORMAL takes READONLY off again.
    ASSERT_TRUE(SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(HasReadOnlyAttribute(path));
}

TEST(FileAttributes, MissingFileFails) {
    testsupport::TempDir dir;
    // For a missing file, setting reports false, reading gives nullopt and the read-only check
    // gives false.
    EXPECT_FALSE(SetFileAttributes(dir / "absent", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(GetFileAttributes(dir / "absent"), std::nullopt);
    EXPECT_FALSE(HasReadOnlyAttribute(dir / "absent"));
}

TEST(FileAttributes, ParsesStoredTextForms) {
    struct Case {
        std::string text;
        std::optional<uint32_t> bits;
    };
    // Parsing takes "0x" or "0X", hex digits in either case and a trailing zero byte; it rejects a
    // missing prefix, no digits, a non-hex digit, an empty text and nine digits, which exceed 32
    // bits.
    const Case cases[] = {
        {"0x20", 0x20},       {std::string("0x102\0", 6), 0x102},
        {"0X1A", 0x1a},       {"0x", std::nullopt},
        {"20", std::nullopt}, {"0x2g", std::nullopt},
        {"", std::nullopt},   {"0x123456789", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDosAttributeText(c.text), c.bits);
    }
    // Formatting writes the "0x" prefix and the hex digits of the value.
    EXPECT_EQ(FormatDosAttributeText(0x1026), "0x1026");
}

// An unprivileged owner must be able to make a file read-only, change the attributes of a
// read-only file and make it writable again; the write bit decides whether the kernel lets
// the owner store an attribute. Runs in a child process that drops root.
TEST(FileAttributes, UnprivilegedOwnerCanToggleReadOnly) {
    // Only root can switch the child to another user.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to an unprivileged user";
    testsupport::TempDir dir;
    // Uid and gid 65534 are used as the unprivileged user.
    const uid_t nobody = 65534;
    // Opens the test's folder to everyone so the unprivileged child can reach the file inside it.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.WriteFile("f", "x");
    // The child will own the file, which is what lets it change the mode bits.
    ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);

    // The privilege drop happens only in the forked child; each failing check exits with its own
    // code from 10 to 17.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change its group.
        if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(10);
        if (!SetFileAttributes(path, FILE_ATTRIBUTE_READONLY)) _exit(11);
        if (!HasReadOnlyAttribute(path)) _exit(12);
        // Opening for append must fail while the file is read-only.
        if (std::ofstream(path, std::ios::app).is_open()) _exit(13);
        if (!SetFileAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) _exit(14);
        if (!SetFileAttributes(path, FILE_ATTRIBUTE_HIDDEN)) _exit(15);
        if (HasReadOnlyAttribute(path)) _exit(16);
        // With READONLY removed, the owner can open the file for writing again.
        if (!std::ofstream(path, std::ios::app).is_open()) _exit(17);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "step that failed, see the exit codes above";
    // The child's last setting was HIDDEN alone, stored as "0x2".
    EXPECT_EQ(StoredText(path), "0x2");
}

}  // namespace
