// Streams: the read/write/seek/size contract, CopyFrom's rules, memory growth across the
// mapped-memory threshold, and file streams with their error messages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

using testsupport::TempDir;
using namespace rtl;

namespace {
// Copies exactly Size() bytes from Memory() into a std::string, so embedded zero bytes are kept
// and compared instead of ending the text.
std::string Contents(TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
}  // namespace

TEST(MemoryStream, ReadWriteSeekAndSize) {
    TMemoryStream s;
    s.WriteBuffer("hello world", 11);
    EXPECT_EQ(s.Position(), 11);
    EXPECT_EQ(s.Size(), 11);
    s.SetPosition(6);
    char buf[16] = {};
    // Position 6 in the 11-byte stream leaves 5 bytes, so Read returns 5 of the 16 asked for; buf
    // was zero-filled beforehand, so it stays a terminated "world".
    EXPECT_EQ(s.Read(buf, 16), 5);  // fewer at the end, no error
    EXPECT_STREQ(buf, "world");
    // The position is now 11, the end, so Read returns 0 rather than failing.
    EXPECT_EQ(s.Read(buf, 4), 0);
    // Shrinking to 5 below the position 11 pulls the position back to the new end.
    s.SetSize(5);
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(Contents(s), "hello");
    s.SetSize(8);  // lengthening adds zero bytes
    EXPECT_EQ(Contents(s), std::string("hello\0\0\0", 8));
    // Offset 2 from the end of the 8-byte stream is position 10; writing there makes the size 11
    // and leaves bytes 8 and 9 as zeros.
    s.Seek(2, TSeekOrigin::soEnd);  // beyond the end: a write fills the gap with zeros
    s.WriteBuffer("!", 1);
    EXPECT_EQ(Contents(s), std::string("hello\0\0\0\0\0!", 11));
    // At position 11 of 11 nothing is left, and ReadBuffer, unlike Read, demands the full count,
    // so one byte already throws EReadError.
    EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

TEST(MemoryStream, ShrinkThenGrowGivesZerosNotOldBytes) {
    TMemoryStream s;
    std::string big(3 << 20, 'x');  // crosses into mapped memory
    s.WriteBuffer(big.data(), static_cast<int64_t>(big.size()));
    // Shrinking to 10 and growing to 4 MiB must not bring back the old 'x' bytes: everything from
    // offset 10 up to the old 3 MiB end has to read as zero, while byte 9 survives.
    s.SetSize(10);
    s.SetSize(4 << 20);
    EXPECT_EQ(s.Memory()[10], std::byte{0});
    EXPECT_EQ(s.Memory()[(3 << 20) - 1], std::byte{0});
    EXPECT_EQ(s.Memory()[9], std::byte{'x'});
}

TEST(MemoryStream, GrowsAcrossMappedThresholdKeepingData) {
    TMemoryStream s;
    std::string block(4096, '\0');
    // Block i is filled with one letter, cycling 'a' to 'z', so block i holds 'a' + i % 26
    // throughout.
    for (int i = 0; i < 2000; ++i) {  // about 8 MiB in 4 KiB writes
        std::memset(block.data(), 'a' + i % 26, block.size());
        s.WriteBuffer(block.data(), 4096);
    }
    // 2000 blocks of 4096 bytes give 8,192,000 bytes.
    ASSERT_EQ(s.Size(), 2000 * 4096);
    // Samples every 137th block at offset 17 inside it; for example block 137 must hold 'a' + 137
    // % 26 = 'a' + 7 = 'h'.
    for (int i = 0; i < 2000; i += 137)
        EXPECT_EQ(static_cast<char>(s.Memory()[i * 4096 + 17]), 'a' + i % 26) << i;
}

TEST(Stream, CopyFromRules) {
    TMemoryStream source;
    source.WriteBuffer("abcdef", 6);
    source.SetPosition(4);
    TMemoryStream dest;
    EXPECT_EQ(dest.CopyFrom(source, 0), 6);  // 0 copies the whole source from its start
    EXPECT_EQ(Contents(dest), "abcdef");
    source.SetPosition(2);
    // Count 3 from source position 2 copies "cde" and appends it at dest's position 6, where the
    // previous copy ended.
    EXPECT_EQ(dest.CopyFrom(source, 3), 3);
    EXPECT_EQ(Contents(dest), "abcdefcde");
    source.SetPosition(5);
    // From position 5 only one byte of "abcdef" remains, so asking for 2 throws EReadError.
    EXPECT_THROW(dest.CopyFrom(source, 2), EReadError);
}

TEST(FileStream, CreateReadBackAndErrors) {
    TempDir dir;
    const std::string name = (dir.path() / "f.bin").string();
    {
        TMemoryStream m;
        m.WriteBuffer("payload", 7);
        m.SaveToFile(name);
        m.SaveToFile(name);  // replaces, does not append
    }
    {
        TFileStream f(name, fmOpenRead);
        EXPECT_EQ(f.Size(), 7);
        TMemoryStream copy;
        // Count 0 copies the whole file from its start, whatever the position of f.
        copy.CopyFrom(f, 0);
        EXPECT_EQ(Contents(copy), "payload");
    }
    // The folder "no" does not exist, so creating the file fails with the system's "No such file
    // or directory" text.
    const std::string missing = (dir.path() / "no" / "such.bin").string();
    try {
        TFileStream f(missing, fmCreate);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        // The message quotes the file name and appends the operating system's error text after a
        // full stop.
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
    EXPECT_THROW(TFileStream(missing, fmOpenRead), EFOpenError);
}

TEST(FileStream, RelativeNameIsExpandedInTheError) {
    TempDir dir;
    const auto old = std::filesystem::current_path();
    // Switches the process's working folder so that the relative name below lies under the test's
    // folder.
    std::filesystem::current_path(dir.path());
    try {
        TFileStream f("missing/x", fmOpenReadWrite);
        FAIL();
    } catch (const EFOpenError& e) {
        // The error must name the absolute path built from the working folder, not just
        // "missing/x".
        EXPECT_NE(std::string(e.what()).find((dir.path() / "missing/x").string()),
                  std::string::npos)
            << e.what();
    }
    // Puts the working folder back so later tests see the folder they started in.
    std::filesystem::current_path(old);
}
