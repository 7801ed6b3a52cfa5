// Read-only local files for "file" URLs: reading, seeking, and a close from another thread
// that must not pull the descriptor from under a running read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "TempDir.h"
#include "inet/WinInet.h"

namespace {

using inet::LocalFile;

TEST(LocalFile, ReadsSeeksAndReportsItsSize) {
    testsupport::TempDir dir;
    const std::string path = dir.WriteFile("data.bin", "0123456789");
    const auto file = LocalFile::Open(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10);
    EXPECT_EQ(file->Seek(4), 4);
    char buffer[16] = {};
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    EXPECT_EQ(file->Read(buffer, sizeof buffer), 0) << "the end reads 0 bytes";
    file->Close();
    EXPECT_EQ(file->Read(buffer, 1), -1);
    EXPECT_EQ(file->Size(), -1);
    EXPECT_EQ(file->Seek(0), -1);

    EXPECT_FALSE(LocalFile::Open(dir / "missing.bin"));
    EXPECT_FALSE(LocalFile::Open(dir.path().string())) << "a folder is no file";
}

TEST(LocalFile, ReadsAfterCloseFailEvenWhenTheDescriptorNumberIsReused) {
    testsupport::TempDir dir;
    const auto file = LocalFile::Open(dir.WriteFile("a.txt", "first"));
    ASSERT_TRUE(file);
    file->Close();
    // The freed number goes to the next open file; the closed LocalFile must not read it.
    const int other = open(dir.WriteFile("b.txt", "second").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    char buffer[8];
    EXPECT_EQ(file->Read(buffer, sizeof buffer), -1);
    close(other);
}

TEST(LocalFile, CloseFromAnotherThreadWhileReading) {
    // Run under ThreadSanitizer too: the reader and the closer share the descriptor.
    testsupport::TempDir dir;
    const std::string path = dir.WriteFile("data.bin", std::string(1 << 16, 'x'));
    for (int round = 0; round < 20; ++round) {
        const auto file = LocalFile::Open(path);
        ASSERT_TRUE(file);
        int64_t last = 0;
        std::thread reader([&] {
            char buffer[4096];
            while ((last = file->Read(buffer, sizeof buffer)) >= 0) {
                if (last == 0) file->Seek(0);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(100 * round));
        file->Close();
        reader.join();
        EXPECT_EQ(last, -1);
    }
}

}  // namespace
