// The kazip tool: its listing against Python's, cat and extract against the entries' bytes,
// the entry-name rule and links in the target folder, and its one-line failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"
#include "ZipTestKit.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

struct Result {
    int status;
    std::string out, err;
};

// Runs the tool through the shell with stdout and stderr sent to files in a fresh temporary
// folder, then reads both files back with the exit status from Run.
Result Kazip(const std::string& Arguments) {
    testsupport::TempDir dir("brivo-kazip-run");
    Result r;
    r.status = ziptest::Run(std::string(KAZIP_PATH) + " " + Arguments + " > " + Quote(dir / "out") +
                            " 2> " + Quote(dir / "err"));
    r.out = testsupport::ReadFile(dir / "out");
    r.err = testsupport::ReadFile(dir / "err");
    return r;
}

// Counts newline characters, so "one line" means exactly one '\n' in the text.
size_t Lines(const std::string& Text) {
    return static_cast<size_t>(std::count(Text.begin(), Text.end(), '\n'));
}

// Every path below Root, relative to it.
std::vector<std::string> Tree(const fs::path& Root) {
    std::vector<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(Root))
        paths.push_back(fs::relative(e.path(), Root).string());
    // Sorted so comparisons do not depend on the order the directory is walked in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace

TEST(Kazip, ListPrintsWhatPythonReads) {
    for (const char* name : {"zip-normal.zip", "zip-streamed.zip", "7z-bzip2.zip", "bsdtar.zip",
                             "python-stream.zip"}) {
        SCOPED_TRACE(name);
        const Result r = Kazip("list " + Quote(PeerArchive(name)));
        EXPECT_EQ(r.status, 0);
        // Standard output must match the peer script's listing of the same archive byte for byte.
        EXPECT_EQ(r.out, Capture(Python() + " " + Quote(PeersScript()) + " list " +
                                 Quote(PeerArchive(name))));
        EXPECT_EQ(r.err, "");
    }
}

TEST(Kazip, ListShowsADashForAnEntryWithoutDate) {
    testsupport::TempDir dir;
    FixtureEntry entry = Stored("nodate.txt", "n");
    entry.TimeDate = 0;
    const std::string path = dir.WriteFile("a.zip", BuildArchive({entry}).Bytes);
    const Result r = Kazip("list " + Quote(path));
    // A TimeDate of 0 prints a dash in the date column. The CRC-32 appears as eight lowercase hex
    // digits, and a closing "entries N" line follows.
    EXPECT_EQ(r.out, rtl::Format("0\t0\t0000\t1\t1\t%08x\t-\tnodate.txt\nentries 1\n",
                                 unsigned{Crc32Of("n")}));
}

TEST(Kazip, CatWritesTheEntryBytes) {
    const std::string archive = PeerArchive("zip-bzip2.zip");
    const std::vector<std::string> contents = PeerContents(archive);
    for (size_t i = 0; i < contents.size(); ++i) {
        // The tool addresses entries by catalogue index, matching the order of the peer contents.
        const Result r = Kazip("cat " + Quote(archive) + " " + std::to_string(i));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, contents[i]) << i;
    }
}

TEST(Kazip, ExtractWritesEveryEntryUnderTheFolder) {
    for (const char* name : {"zip-normal.zip", "python-stream.zip"}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        const std::string archive = PeerArchive(name);
        const Result r = Kazip("extract " + Quote(archive) + " " + Quote(dir / "out"));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<PeerEntry> listing = PeerListing(archive);
        const std::vector<std::string> contents = PeerContents(archive);
        for (size_t i = 0; i < listing.size(); ++i) {
            const fs::path path = dir.path() / "out" / listing[i].Name;
            // Names ending in '/' must come out as folders, and all others as files holding the
            // entry bytes.
            if (listing[i].Name.back() == '/')
                EXPECT_TRUE(fs::is_directory(path)) << path;
            else
                EXPECT_EQ(testsupport::ReadFile(path.string()), contents[i]) << path;
        }
    }
}

TEST(Kazip, ExtractRefusesNamesOutsideTheFolder) {
    // Covers parent steps, absolute paths, backslash separators and a drive-relative name; each
    // one must be refused.
    for (const char* name : {"../evil.txt", "/abs.txt", "a/../../evil.txt", "\\evil.txt",
                             "C:evil.txt", "dir\\..\\..\\evil.txt", "..", "sub/.."}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        const std::string archive = dir / "bad.zip";
        // The peer script writes an archive whose single entry has exactly this name.
        ASSERT_EQ(ziptest::Run(Python() + " " + Quote(PeersScript()) + " names " + Quote(archive) +
                               " " + Quote(name)),
                  0);
        const auto before = Tree(dir.path());
        const Result r = Kazip("extract " + Quote(archive) + " " + Quote(dir / "out"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
        auto after = Tree(dir.path());
        // The target folder "out" may be created, but nothing else may appear or change anywhere
        // in the temporary folder.
        after.erase(std::remove(after.begin(), after.end(), "out"), after.end());
        EXPECT_EQ(after, before);
    }
}

TEST(Kazip, ExtractDoesNotFollowLinksInTheFolder) {
    for (const char* name : {"link/x.txt", "file"}) {
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        fs::create_directories(dir.path() / "out");
        fs::create_directories(dir.path() / "outside");
        const std::string target = dir.WriteFile("outside/file", "untouched");
        // "out/link" leads to the outside folder and "out/file" to a file there, so either entry
        // name would reach outside through a link.
        fs::create_directory_symlink(dir.path() / "outside", dir.path() / "out" / "link");
        fs::create_symlink(target, dir.path() / "out" / "file");
        const std::string archive = dir / "links.zip";
        ASSERT_EQ(ziptest::Run(Python() + " " + Quote(PeersScript()) + " names " + Quote(archive) +
                               " " + Quote(name)),
                  0);
        const Result r = Kazip("extract " + Quote(archive) + " " + Quote(dir / "out"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(Lines(r.err), 1u);
        // The outside folder must still hold only its one file, with its content unchanged.
        EXPECT_EQ(Tree(dir.path() / "outside"), std::vector<std::string>{"file"});
        EXPECT_EQ(testsupport::ReadFile(target), "untouched");
    }
}

TEST(Kazip, FailuresPrintOneLineAndExitWithOne) {
    testsupport::TempDir dir;
    const std::string plain = dir.WriteFile("plain.txt", std::string(500, 'p'));
    FixtureEntry damaged = Stored("damaged.txt", "payload");
    damaged.Crc32 ^= 1;
    const std::string bad = dir.WriteFile("bad.zip", BuildArchive({damaged}).Bytes);
    struct Case {
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"list " + Quote(dir / "missing.zip"), "File \"" + (dir / "missing.zip") + "\" not found!"},
        {"list " + Quote(plain), "is not a ZIP archive"},
        {"cat " + Quote(bad) + " 0", "Entry \"damaged.txt\" is damaged"},
        {"extract " + Quote(bad) + " " + Quote(dir / "out"), "Entry \"damaged.txt\" is damaged"},
        {"cat " + Quote(PeerArchive("zip-encrypted.zip")) + " 0",
         "Cannot process this file: small.txt "},
        {"cat " + Quote(PeerArchive("zip-normal.zip")) + " 99", "no entry 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = Kazip(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Lines(r.err), 1u);
        // Only a substring is checked, because the line can carry more text around the message.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A damaged entry must leave no file behind under the target folder.
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "damaged.txt"));
}
