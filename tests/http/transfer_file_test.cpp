// Downloads into an output file: created anew, its attributes while incomplete and when
// complete, an HTTP error, resuming with a passing and a failing check, a file that cannot be
// created, and a file that cannot take the data.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "ChildProcess.h"
#include "shell/FileAttributes.h"
#include "transfer_fixture.h"

namespace transfertest {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;

constexpr uint32_t kArchive = shell::FILE_ATTRIBUTE_ARCHIVE;
constexpr uint32_t kTemporary = shell::FILE_ATTRIBUTE_TEMPORARY;

class FileTest : public TransferTest {
  protected:
    FileTest() {
        Nginx().WriteFile("files/20000.bin", Pattern(20000));
        output = dir / "out.bin";
        http->OutputFileName = output;
    }
    uint32_t Attributes() const { return shell::GetFileAttributes(output).value_or(0); }

    TempDir dir;
    std::string output;
};

TEST_F(FileTest, FileIsCreatedAnewAndMarkedWhileIncomplete) {
    dir.WriteFile("out.bin", std::string(50000, 'x'));
    http->URL = Nginx().Url("/files/20000.bin");
    std::vector<uint32_t> whileWriting;
    http->OnProgress = [&](rtl::TObject*, const String&, int, int, int, int, uint8_t, float,
                           rtl::TStream*) { whileWriting.push_back(Attributes()); };
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    EXPECT_FALSE(result.StreamGiven);
    EXPECT_EQ(result.FileSize, 20000);
    EXPECT_TRUE(ReadFile(output) == Pattern(20000));
    ASSERT_FALSE(whileWriting.empty());
    for (const uint32_t attributes : whileWriting) EXPECT_EQ(attributes, kArchive | kTemporary);
    EXPECT_EQ(Attributes(), kArchive);
}

TEST_F(FileTest, AttributeSetsThatLeaveTheFileAlone) {
    http->URL = Nginx().Url("/files/20000.bin");
    http->OutputFileAttributes().SetIncomplete(TacFileAttributes{atrArchive});
    http->OutputFileAttributes().SetComplete(TacFileAttributes{atrArchive});
    dir.WriteFile("out.bin", "");
    ASSERT_TRUE(shell::SetFileAttributes(output, shell::FILE_ATTRIBUTE_HIDDEN));
    const Log result = Run();
    ASSERT_EQ(result.Outcome, Events{"Done"});
    EXPECT_EQ(Attributes(), shell::FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(FileTest, LostConnectionKeepsThePartialFileIncomplete) {
    http->URL = Scripted().Url("/cut?size=10000&sent=3000");
    const Log result = Run();
    ASSERT_EQ(result.Outcome, (Events{"ConnLost", "AnyError"}));
    // The handler gets the file itself.
    EXPECT_TRUE(result.Body == Pattern(3000));
    EXPECT_TRUE(ReadFile(output) == Pattern(3000));
    EXPECT_EQ(Attributes(), kArchive | kTemporary);
}

TEST_F(FileTest, HTTPErrorOpensNoFileAndHandsTheErrorPageInMemory) {
    http->URL = Nginx().Url("/files/missing.bin");
    const Log result = Run();
    ASSERT_EQ(result.Outcome, (Events{"HTTPError", "AnyError"}));
    EXPECT_EQ(result.ErrorCode, 404);
    EXPECT_TRUE(result.StreamGiven);
    EXPECT_NE(result.Body.find("404"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(output));
    // A file left by an earlier transfer (a partial one, say) is not touched.
    dir.WriteFile("out.bin", "partial");
    EXPECT_EQ(Run(100, 0).Outcome, (Events{"HTTPError", "AnyError"}));
    EXPECT_EQ(ReadFile(output), "partial");
}

TEST_F(FileTest, ResumeChecksTheStartOfTheFile) {
    const std::string entity = Pattern(20000);
    struct Case {
        const char* Name;
        std::string Present;  // the file before the transfer
        uint32_t Start;
        bool Refetched;  // the check failed and the whole entity was fetched again
    };
    std::string altered = entity.substr(0, 10000);
    altered[6000] ^= 0x55;
    const std::vector<Case> cases = {
        {"matching bytes at the start", entity.substr(0, 10000), 5000, false},
        {"different bytes at the start", altered, 5000, true},
        {"nothing to compare at the start", entity.substr(0, 10000), 10000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.WriteFile("out.bin", c.Present);
        http->URL = Nginx().Url("/files/20000.bin");
        const Log result = Run(c.Start, 0);
        ASSERT_EQ(result.Outcome, Events{"Done"});
        EXPECT_TRUE(ReadFile(output) == entity);
        EXPECT_EQ(result.FileSize, 20000);
        // A resumed file is written after the compared block; a refetched one from byte 0.
        ASSERT_FALSE(result.Progress.empty());
        if (c.Refetched)
            EXPECT_LE(result.Progress.front().BytesRead, 4096);
        else
            EXPECT_GT(result.Progress.front().BytesRead, static_cast<int>(c.Start));
        EXPECT_EQ(Attributes(), kArchive);
    }
}

TEST_F(FileTest, FileThatCannotBeCreated) {
    http->OutputFileName = dir / "missing-folder/out.bin";
    struct Case {
        const char* Name;
        std::string Url;
        Events Outcome;
    };
    const std::vector<Case> cases = {
        // With a declared length nothing is read.
        {"declared length", Nginx().Url("/files/20000.bin"), {"AnyError", "OutputFileError"}},
        // Without one the body goes to memory.
        {"no length", Scripted().Url("/nolength?size=3000"), {"Done"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        http->URL = c.Url;
        const Log result = Run();
        EXPECT_EQ(result.Outcome, c.Outcome);
        if (c.Outcome == Events{"Done"}) {
            EXPECT_TRUE(result.StreamGiven);
            EXPECT_TRUE(result.Body == Pattern(3000));
        }
    }
}

// A file that cannot take the data (the file size limit of the process stands for a full
// disk) ends as an output file error, not as a completed download. Runs in a child process
// with the limit, which re-runs this test program.
TEST_F(FileTest, ShortWriteIsAnOutputFileError) {
    if (std::getenv("BRIVO_SHORT_WRITE_CHILD") != nullptr) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16384, 16384};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        http->URL = Nginx().Url("/files/20000.bin");
        const Log result = Run();
        EXPECT_EQ(result.Outcome, (Events{"AnyError", "OutputFileError"}));
        EXPECT_EQ(Attributes(), kArchive | kTemporary);
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string logFile = dir / "child.log";
    const int status =
        testsupport::RunProgram({"env", "BRIVO_SHORT_WRITE_CHILD=1", self,
                                 "--gtest_filter=FileTest.ShortWriteIsAnOutputFileError"},
                                logFile);
    const std::string childLog = ReadFile(logFile);
    EXPECT_EQ(status, 0) << childLog;
    EXPECT_NE(childLog.find("[  PASSED  ] 1 test"), std::string::npos) << childLog;
}

}  // namespace
}  // namespace transfertest
