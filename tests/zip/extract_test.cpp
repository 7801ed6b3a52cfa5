// Extraction of entries: the bytes of archives written by real tools, progress events, where
// the output goes in the caller's stream, and every way an entry is refused or found damaged
// (the stream is then left as it was and the archive stays usable).
#include <gtest/gtest.h>

#include <bzlib.h>

#include "KAZip.h"
#include "TempDir.h"
#include "ZipTestKit.h"

using namespace ziptest;

namespace {

const char* const kReadableArchives[] = {
    "zip-stored.zip", "zip-fast.zip",    "zip-normal.zip",   "zip-maximum.zip", "zip-superfast.zip",
    "zip-bzip2.zip",  "zip-comment.zip", "zip-streamed.zip", "7z-deflate.zip",  "7z-bzip2.zip",
    "bsdtar.zip",     "python.zip",      "python-stream.zip"};

// Linear scan by stored name: the first match wins when a name repeats, and the result is -1 when
// no entry has that name.
int IndexOf(TKAZip& Zip, const std::string& Name) {
    for (int i = 0; i < Zip.Catalogue().Count(); ++i)
        if (Zip.Catalogue().EntryAt(i).StoredName() == Name) return i;
    return -1;
}

// A stream that is no memory stream, so extraction must hand over the finished output.
class TStringStream : public rtl::TStream {
  public:
    // Collects every written byte in order, so the test can compare it with the expected entry
    // bytes.
    std::string Bytes;
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        Bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        return count;
    }
    // Ignores the requested offset and origin and always reports the end of the collected bytes.
    int64_t Seek(int64_t, rtl::TSeekOrigin) override { return static_cast<int64_t>(Bytes.size()); }
    void SetSize(int64_t) override {}
};

// Buffer-to-buffer bzip2 at block size 9. The output buffer is sized above the input plus 1% so
// the compressed form fits, then shrunk to the length the library reports.
std::string BZip2(const std::string& Data) {
    std::string out(Data.size() + Data.size() / 100 + 1024, '\0');
    unsigned length = static_cast<unsigned>(out.size());
    BZ2_bzBuffToBuffCompress(out.data(), &length, const_cast<char*>(Data.data()),
                             static_cast<unsigned>(Data.size()), 9, 0, 0);
    out.resize(length);
    return out;
}

}  // namespace

// Each archive is checked twice per entry: through ExtractToString and through TStringStream, a
// stream that is not a memory stream. Expected contents come from the peer reader in catalogue
// order, so the count assertion guards the index pairing below.
TEST(KAZipExtract, EntriesOfRealToolsGiveTheBytesPythonReads) {
    for (const char* name : kReadableArchives) {
        SCOPED_TRACE(name);
        const std::vector<std::string> expected = PeerContents(PeerArchive(name));
        TKAZip zip(nullptr);
        zip.OpenArchive(PeerArchive(name));
        ASSERT_EQ(zip.Catalogue().Count(), static_cast<int>(expected.size()));
        for (int i = 0; i < zip.Catalogue().Count(); ++i) {
            SCOPED_TRACE(zip.Catalogue().EntryAt(i).StoredName());
            EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(i)), expected[i]);
            TStringStream other;
            zip.Catalogue().EntryAt(i).ExtractInto(other);
            EXPECT_EQ(other.Bytes, expected[i]);
        }
    }
}

TEST(KAZipExtract, UnzipAgreesOnTheLargeEntry) {
    const std::string archive = PeerArchive("zip-maximum.zip");
    TKAZip zip(nullptr);
    zip.OpenArchive(archive);
    EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(IndexOf(zip, "big.bin"))),
              Capture("unzip -p " + Quote(archive) + " big.bin"));
}

TEST(KAZipExtract, ProgressEvents) {
    struct Case {
        const char* archive;
        const char* entry;
        bool perChunk;  // deflate: one event per 64 KiB input chunk, before inflating it
    };
    const Case cases[] = {{"zip-normal.zip", "text.txt", true},
                          {"zip-normal.zip", "big.bin", true},
                          {"zip-bzip2.zip", "big.bin", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.entry);
        TKAZip zip(nullptr);
        zip.OpenArchive(PeerArchive(c.archive));
        TKAZipEntriesEntry& entry = zip.Catalogue().EntryAt(IndexOf(zip, c.entry));
        const int size = static_cast<int>(entry.CentralHeader().UncompressedSize);
        const int compressed = static_cast<int>(entry.CentralHeader().CompressedSize);
        std::vector<int> currents;
        zip.OnDecompressFile = [&](rtl::TObject* sender, int current, int total) {
            EXPECT_EQ(sender, &zip);
            EXPECT_EQ(total, size);
            currents.push_back(current);
        };
        ExtractToString(entry);
        EXPECT_EQ(zip.ProgressTotal(), size);
        ASSERT_FALSE(currents.empty());
        EXPECT_TRUE(std::is_sorted(currents.begin(), currents.end()));
        if (c.perChunk) {
            // The code under test places a two-byte stream header before the deflated data and
            // raises one event per started 64 KiB of that input. With compressed 65534,
            // (65534+2+65535)/65536 = 1 event; with 65535 it is 2.
            EXPECT_EQ(currents.size(), static_cast<size_t>((compressed + 2 + 65535) / 65536));
            EXPECT_EQ(currents.front(), 0);
            // Each event fires before its chunk is inflated, so the last one reports less than the
            // full size.
            EXPECT_LT(currents.back(), size);
        } else {
            // Bzip2 reports after decoding, so its final event carries the whole size.
            EXPECT_EQ(currents.back(), size);
        }
    }
}

TEST(KAZipExtract, EmptyEntriesWriteNothingAndRaiseNoEvent) {
    // Zip's stored empty file and folder, Python's deflated empty file (data 03 00).
    for (const char* name : {"zip-normal.zip", "python.zip"}) {
        SCOPED_TRACE(name);
        TKAZip zip(nullptr);
        zip.OpenArchive(PeerArchive(name));
        int events = 0;
        zip.OnDecompressFile = [&](rtl::TObject*, int, int) { ++events; };
        for (const char* entry : {"empty.txt", "docs/"}) {
            rtl::TMemoryStream out;
            // The stream starts as "abc" at position 1, so any write or move by an empty entry
            // would show.
            out.WriteBuffer("abc", 3);
            out.SetPosition(1);
            zip.Catalogue().EntryAt(IndexOf(zip, entry)).ExtractInto(out);
            EXPECT_EQ(StreamBytes(out), "abc");
            EXPECT_EQ(out.Position(), 1);
        }
        EXPECT_EQ(events, 0);
    }
}

TEST(KAZipExtract, OutputGoesAtTheStreamPosition) {
    TKAZip zip(nullptr);
    zip.OpenArchive(PeerArchive("zip-normal.zip"));
    TKAZipEntriesEntry& small = zip.Catalogue().EntryAt(IndexOf(zip, "small.txt"));  // stored
    TKAZipEntriesEntry& text = zip.Catalogue().EntryAt(IndexOf(zip, "text.txt"));    // deflated
    const std::string textBytes = ExtractToString(text);

    // Back-to-back extractions append at the current position, and the position ends at the
    // stream's end.
    rtl::TMemoryStream twice;
    text.ExtractInto(twice);
    text.ExtractInto(twice);
    EXPECT_EQ(StreamBytes(twice), textBytes + textBytes);
    EXPECT_EQ(twice.Position(), twice.Size());

    for (TKAZipEntriesEntry* entry : {&small, &text}) {
        const std::string bytes = ExtractToString(*entry);
        rtl::TMemoryStream middle;
        // The filler is 10 bytes longer than the entry. Writing at position 4 overwrites exactly
        // the entry's length and leaves 4 '#' before and 6 after, e.g. 5 bytes give 4+5+6 = 15.
        const std::string before(bytes.size() + 10, '#');
        middle.WriteBuffer(before.data(), static_cast<int64_t>(before.size()));
        middle.SetPosition(4);
        entry->ExtractInto(middle);
        EXPECT_EQ(StreamBytes(middle), "####" + bytes + "######");
        EXPECT_EQ(middle.Position(), 4 + static_cast<int64_t>(bytes.size()));
    }
}

TEST(KAZipExtract, StoredEntryWithoutRecordedSizeCopiesAllItsData) {
    FixtureEntry entry = Stored("u0.bin", "seven b");
    // With the recorded size zeroed, a stored entry still yields all seven of its bytes.
    entry.UncompressedSize = 0;
    TKAZip zip(nullptr);
    OpenBytes(zip, BuildArchive({entry}).Bytes);
    EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), "seven b");
}

TEST(KAZipExtract, EntriesThatCannotBeProcessedOrAreDamaged) {
    std::string text;
    // Builds 5000 letters from a fixed linear congruential sequence seeded with 7, taking bits 16
    // and up, so the text is the same on every run.
    for (unsigned i = 0, x = 7; i < 5000; ++i, x = x * 1103515245u + 12345u)
        text += static_cast<char>('a' + (x >> 16) % 26);
    const std::string content = "The quick brown fox jumps over the lazy dog, again and again.";
    struct Case {
        const char* label;
        FixtureEntry entry;
        std::string message;  // exact text, or the start of it when partial
        bool exact;
    };
    std::vector<Case> cases;
    {
        FixtureEntry e = Deflated("m9.bin", content);
        e.Method = 9;
        cases.push_back({"deflate64", e, "Cannot process this file: m9.bin ", true});
        e = Stored("m14.bin", content);
        e.Method = 14;
        cases.push_back({"unknown method", e, "Cannot process this file: m14.bin ", true});
        e = Stored("locked.bin", content);
        e.Flags = 1;
        cases.push_back({"encrypted flag", e, "Cannot process this file: locked.bin ", true});
        e = Stored("crc.bin", content);
        e.Crc32 ^= 1;
        cases.push_back({"stored, wrong CRC-32", e, "Entry \"crc.bin\" is damaged", false});
        e = Deflated("crc.def", content);
        e.Crc32 ^= 0x80000000;
        cases.push_back({"deflated, wrong CRC-32", e, "Entry \"crc.def\" is damaged", false});
        e = Deflated("under.def", content);
        e.UncompressedSize -= 1;
        cases.push_back({"size understated", e, "Entry \"under.def\" is damaged", false});
        e = Deflated("over.def", content);
        e.UncompressedSize += 1;
        cases.push_back({"size overstated", e, "Entry \"over.def\" is damaged", false});
        e = Stored("short.bin", content);
        e.UncompressedSize += 10;
        cases.push_back({"stored data shorter", e, "Entry \"short.bin\" is damaged", false});
        e = Stored("nodata.bin", "");
        e.UncompressedSize = 10;
        e.Crc32 = 0x12345678;
        cases.push_back(
            {"nothing for a size above 0", e, "Entry \"nodata.bin\" is damaged", false});
        e = Deflated("huge.def", text);
        e.UncompressedSize = 0xFFFFFFF0;
        cases.push_back({"huge claimed size", e, "Entry \"huge.def\" is damaged", false});
        e = Stored("zlib.def", std::string("\xFF\xFF\xFF\xFF", 4));
        e.Method = 8;
        e.UncompressedSize = 100;
        cases.push_back({"inflate error", e, "Error", true});
        e = Stored("bad.bz2", "not bzip2 data at all");
        e.Method = 12;
        e.UncompressedSize = 100;
        cases.push_back({"bzip2 error", e, "error -5", true});
        // The first half of a valid bzip2 stream, with the true size and CRC-32 recorded, so only
        // the early end of the data can be detected.
        e = Stored("cut.bz2", BZip2(text).substr(0, BZip2(text).size() / 2));
        e.Method = 12;
        e.UncompressedSize = static_cast<uint32_t>(text.size());
        e.Crc32 = Crc32Of(text);
        cases.push_back({"bzip2 cut short", e, "Entry \"cut.bz2\" is damaged", false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TKAZip zip(nullptr);
        // The faulty entry sits first and an intact deflated entry second. After each failure, the
        // second entry is extracted to show the archive still works.
        OpenBytes(zip, BuildArchive({c.entry, Deflated("good.txt", content)}).Bytes);
        ASSERT_EQ(zip.Catalogue().Count(), 2);
        rtl::TMemoryStream out;
        out.WriteBuffer("keep", 4);
        // Each case fails twice: once appending at the end of "keep" and once in its middle at
        // position 1.
        for (const int64_t position : {int64_t{4}, int64_t{1}}) {
            out.SetPosition(position);
            try {
                zip.Catalogue().EntryAt(0).ExtractInto(out);
                ADD_FAILURE() << "no error";
            } catch (const rtl::Exception& error) {
                if (c.exact)
                    EXPECT_EQ(error.Message(), c.message);
                else
                    EXPECT_EQ(error.Message().rfind(c.message, 0), 0u) << error.Message();
            }
            EXPECT_EQ(StreamBytes(out), "keep");
            EXPECT_EQ(out.Position(), position);
            // 64 << 20 is 64 MiB. The claimed size of 0xFFFFFFF0 must not grow the stream's
            // capacity up front.
            EXPECT_LT(out.Capacity(), 64 << 20);
        }
        EXPECT_TRUE(zip.IsZipFile());
        EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(1)), content);
    }
}

TEST(KAZipExtract, EncryptedEntriesOfZipAreRefused) {
    TKAZip zip(nullptr);
    zip.OpenArchive(PeerArchive("zip-encrypted.zip"));
    ASSERT_EQ(zip.Catalogue().Count(), 2);
    rtl::TMemoryStream out;
    for (int i = 0; i < 2; ++i) {
        TKAZipEntriesEntry& entry = zip.Catalogue().EntryAt(i);
        EXPECT_TRUE(entry.Encrypted());
        try {
            entry.ExtractInto(out);
            ADD_FAILURE() << "no error";
        } catch (const EKAZipError& error) {
            // The same exact message as the flag-only case, ending in a space, raised as
            // EKAZipError.
            EXPECT_EQ(error.Message(), "Cannot process this file: " + entry.StoredName() + " ");
        }
    }
    // The stream is shared by both attempts, so a size of 0 shows that neither refusal wrote
    // anything.
    EXPECT_EQ(out.Size(), 0);
}

TEST(KAZipExtract, EntryWithoutLocalHeaderOrDataOfSizeZeroYieldsNothing) {
    BuiltArchive a = BuildArchive({Stored("empty", ""), Stored("x", "x")});
    // Offset 42 of a central directory record holds the local header offset. The first entry is
    // pointed three bytes into the second entry's local header, so no local header is found there.
    PutUInt32(a.Bytes, a.CentralOffset + 42, a.LocalOffsets[1] + 3);
    TKAZip zip(nullptr);
    OpenBytes(zip, a.Bytes);
    EXPECT_TRUE(zip.HasDamagedEntries());
    rtl::TMemoryStream out;
    zip.Catalogue().EntryAt(0).ExtractInto(out);
    EXPECT_EQ(out.Size(), 0);
}

TEST(KAZipExtract, FileStreamOutputOfADeflatedEntry) {
    testsupport::TempDir dir;
    TKAZip zip(nullptr);
    zip.OpenArchive(PeerArchive("7z-deflate.zip"));
    TKAZipEntriesEntry& big = zip.Catalogue().EntryAt(IndexOf(zip, "big.bin"));
    {
        // The inner block ends the file stream's life before the file is read back and compared.
        rtl::TFileStream file(dir / "out.bin", rtl::fmCreate);
        big.ExtractInto(file);
    }
    EXPECT_EQ(testsupport::ReadFile(dir / "out.bin"), ExtractToString(big));
}

TEST(KAZipExtract, FuzzFindingsOpenAndExtractWithinTheContract) {
    // Inputs that once made the reader misbehave: each opens, and each entry either extracts
    // or raises the component's error.
    const std::filesystem::path folder =
        std::filesystem::path(BRIVO_SOURCE_DIR) / "tests" / "zip" / "fixtures";
    int files = 0;
    // Only .zip files in the fixtures folder count.
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (file.path().extension() != ".zip") continue;
        SCOPED_TRACE(file.path().filename().string());
        ++files;
        TKAZip zip(nullptr);
        OpenBytes(zip, testsupport::ReadFile(file.path().string()));
        // The results are discarded; the calls only run the comment and name parsing on the
        // damaged input.
        zip.Comment();
        zip.FileNames();
        for (int i = 0; i < zip.Catalogue().Count(); ++i) {
            rtl::TMemoryStream out;
            try {
                zip.Catalogue().EntryAt(i).ExtractInto(out);
            } catch (const rtl::Exception&) {
                // A failed extraction must leave the output stream empty.
                EXPECT_EQ(out.Size(), 0);
            }
        }
    }
    // Keeps the test from passing with an empty folder.
    EXPECT_GT(files, 0);
}

TEST(KAZipExtract, LoadEntryDataPutsTheStreamHeaderOfTheLevelBeforeDeflatedData) {
    const std::string content(300, 'z');
    struct Case {
        uint16_t flags;
        const char* header;
    };
    // Each general-purpose flag value is paired with the two-byte zlib header the code is expected
    // to put before that entry's raw deflate data.
    const Case cases[] = {{0, "\x78\x9C"}, {2, "\x78\xDA"}, {4, "\x78\x5E"}, {6, "\x78\x01"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const FixtureEntry entry = Deflated("d.txt", content, c.flags);
        BuiltArchive a = BuildArchive({entry, Stored("s.txt", "plain")});
        PutUInt32(a.Bytes, a.CentralOffset + 42, 1);  // first entry: no local header there
        TKAZip zip(nullptr);
        OpenBytes(zip, BuildArchive({entry, Stored("s.txt", "plain")}).Bytes);
        rtl::TMemoryStream buffer;
        // The deflated entry yields 2 + its compressed size, the header followed by the raw data
        // unchanged. The stored entry below yields just its 5 bytes.
        EXPECT_EQ(zip.Catalogue().LoadEntryData(zip.Catalogue().EntryAt(0), buffer),
                  static_cast<int64_t>(2 + entry.Data.size()));
        EXPECT_EQ(StreamBytes(buffer), std::string(c.header, 2) + entry.Data);
        EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), content);
        rtl::TMemoryStream stored;
        EXPECT_EQ(zip.Catalogue().LoadEntryData(zip.Catalogue().EntryAt(1), stored), 5);
        EXPECT_EQ(StreamBytes(stored), "plain");

        TKAZip moved(nullptr);
        OpenBytes(moved, a.Bytes);
        rtl::TMemoryStream none;
        // In the archive with the rewritten local header offset, LoadEntryData returns 0 and
        // writes nothing.
        EXPECT_EQ(moved.Catalogue().LoadEntryData(moved.Catalogue().EntryAt(0), none), 0);
    }
}
