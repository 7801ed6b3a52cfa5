// The archive component's catalogue: opening archives written by real tools, the end-record
// search windows, the central directory and the walk over local headers, events, the comment,
// normalised names and the component's properties.
#include <gtest/gtest.h>

#include <fstream>

#include "KAZip.h"
#include "TempDir.h"
#include "ZipTestKit.h"
#include "rtl/DateTime.h"
#include "shell/FileAttributes.h"

using namespace ziptest;

namespace {

// Formats the entry's date as "YYYY-MM-DD hh:mm:ss", or gives "-" when it is 0; this is the text
// compared with the listing's modified field, and 0 is what the catalogue holds for a date it
// could not convert.
std::string Modified(const TKAZipEntriesEntry& e) {
    if (e.Modified() == 0) return "-";
    const rtl::DateParts d = rtl::DecodeDateTime(e.Modified());
    return rtl::Format("%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                       d.second);
}

// Methods 8 and 9 take the level from flag bits 1 and 2, because (Flags & 6) >> 1 indexes the
// table: flags 0 give ctNormal, 2 ctMaximum, 4 ctFast and 6 ctSuperFast. Every other method gives
// ctUnknown.
TZipCompressionType ExpectedLevel(unsigned Method, unsigned Flags) {
    if (Method != 8 && Method != 9) return ctUnknown;
    static constexpr TZipCompressionType kByFlags[4] = {ctNormal, ctMaximum, ctFast, ctSuperFast};
    return kByFlags[(Flags & 6) >> 1];
}

// Asserts that the catalogue holds exactly what Python lists for Reference.
void ExpectCatalogueMatches(TKAZip& Zip, const std::string& Reference) {
    const std::vector<PeerEntry> peer = PeerListing(Reference);
    // Asserting the count first stops the test before the loop could index past the catalogue's
    // end.
    ASSERT_EQ(Zip.Catalogue().Count(), static_cast<int>(peer.size()));
    for (size_t i = 0; i < peer.size(); ++i) {
        SCOPED_TRACE(peer[i].Name);
        const TKAZipEntriesEntry& e = Zip.Catalogue().EntryAt(static_cast<int>(i));
        const TCentralDirectoryFile& h = e.CentralHeader();
        EXPECT_EQ(e.StoredName(), peer[i].Name);
        EXPECT_EQ(unsigned{h.CompressionMethod}, peer[i].Method);
        EXPECT_EQ(unsigned{h.GeneralPurposeBitFlag}, peer[i].Flags);
        EXPECT_EQ(unsigned{h.CompressedSize}, peer[i].CompressedSize);
        EXPECT_EQ(unsigned{h.UncompressedSize}, peer[i].UncompressedSize);
        EXPECT_EQ(unsigned{h.Crc32}, peer[i].Crc32);
        EXPECT_EQ(Modified(e), peer[i].Modified);
        // Encrypted must follow flag bit 0 and FolderEntry the 0x10 external attribute in Python's
        // listing; the level is checked through ExpectedLevel.
        EXPECT_EQ(e.Encrypted(), (peer[i].Flags & 1) != 0);
        EXPECT_EQ(e.FolderEntry(), (peer[i].ExternalAttributes & 0x10) != 0);
        EXPECT_EQ(e.CompressionLevel(), ExpectedLevel(peer[i].Method, peer[i].Flags));
    }
}

// Writes a copy of Archive that keeps only the bytes before its central directory, so neither the
// directory nor the end record remains and the component must rebuild from local headers. The
// offset comes from byte 16 of the last "PK\x05\x06" found, assembled from its four little-endian
// bytes, highest first.
std::string CutBeforeCentralDirectory(const std::string& Archive, const testsupport::TempDir& Dir,
                                      const std::string& Name) {
    const std::string bytes = testsupport::ReadFile(Archive);
    const size_t end = bytes.rfind("PK\x05\x06");
    uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | static_cast<unsigned char>(bytes[end + 16 + i]);
    return Dir.WriteFile(Name, bytes.substr(0, offset));
}

}  // namespace

// Each archive written by a real tool must open intact, with a catalogue that agrees field by
// field with Python's listing.
TEST(KAZipCatalogue, ArchivesOfRealToolsListLikePython) {
    for (const char* name : {"zip-stored.zip", "zip-fast.zip", "zip-normal.zip", "zip-maximum.zip",
                             "zip-superfast.zip", "zip-bzip2.zip", "zip-encrypted.zip",
                             "zip-comment.zip", "zip-streamed.zip", "7z-deflate.zip",
                             "7z-bzip2.zip", "bsdtar.zip", "python.zip", "python-stream.zip"}) {
        SCOPED_TRACE(name);
        TKAZip zip(nullptr);
        zip.OpenArchive(PeerArchive(name));
        ASSERT_TRUE(zip.IsZipFile());
        EXPECT_TRUE(zip.Active());
        EXPECT_FALSE(zip.HasDamagedEntries());
        EXPECT_EQ(zip.FileName(), PeerArchive(name));
        ExpectCatalogueMatches(zip, PeerArchive(name));
        // Every entry's local header must also have been read and carry the local-file signature.
        for (int i = 0; i < zip.Catalogue().Count(); ++i)
            EXPECT_EQ(unsigned{zip.Catalogue().EntryAt(i).LocalHeader().LocalFileHeaderSignature},
                      kLocalFileSignature);
    }
}

TEST(KAZipCatalogue, WalkRebuildsArchivesCutBeforeTheirCentralDirectory) {
    // Without an end record the catalogue comes from the local headers; entries written with
    // data descriptors (zip to a pipe, Python to an unseekable stream) get their sizes and
    // CRC-32 from the descriptor.
    testsupport::TempDir dir;
    for (const char* name : {"zip-stored.zip", "zip-normal.zip", "zip-bzip2.zip",
                             "zip-streamed.zip", "python-stream.zip", "7z-deflate.zip"}) {
        SCOPED_TRACE(name);
        const std::string cut = CutBeforeCentralDirectory(PeerArchive(name), dir, name);
        TKAZip zip(nullptr);
        zip.OpenArchive(cut);
        ASSERT_TRUE(zip.IsZipFile());
        // A rebuilt catalogue counts as damaged, and the end record then reports the number of
        // walked entries.
        EXPECT_TRUE(zip.HasDamagedEntries());
        EXPECT_EQ(int{zip.EndRecord().TotalNumberOfEntriesOnThisDisk}, zip.Catalogue().Count());
        const std::vector<PeerEntry> peer = PeerListing(PeerArchive(name));
        ASSERT_EQ(zip.Catalogue().Count(), static_cast<int>(peer.size()));
        const std::vector<std::string> contents = PeerContents(PeerArchive(name));
        for (size_t i = 0; i < peer.size(); ++i) {
            TKAZipEntriesEntry& e = zip.Catalogue().EntryAt(static_cast<int>(i));
            SCOPED_TRACE(peer[i].Name);
            const TCentralDirectoryFile& h = e.CentralHeader();
            EXPECT_EQ(e.StoredName(), peer[i].Name);
            EXPECT_EQ(unsigned{h.CompressedSize}, peer[i].CompressedSize);
            EXPECT_EQ(unsigned{h.UncompressedSize}, peer[i].UncompressedSize);
            EXPECT_EQ(unsigned{h.Crc32}, peer[i].Crc32);
            const bool folder = peer[i].Name.back() == '/';
            // Walked entries have no central record, so these are values the component fills in:
            // 0x10 for a name ending in '/', else 0x20, and version made by 20.
            EXPECT_EQ(unsigned{h.ExternalFileAttributes}, folder ? 0x10u : 0x20u);
            EXPECT_EQ(e.FolderEntry(), folder);
            EXPECT_EQ(unsigned{h.VersionMadeBy}, 20u);
            // Comparing with Python's bytes shows that the sizes and CRC taken from data
            // descriptors are also enough to extract the data.
            EXPECT_EQ(ExtractToString(e), contents[i]);
        }
    }
}

TEST(KAZipCatalogue, WalkDropsAnEntryWhoseEndCannotBeFound) {
    const std::string text = "some text that is long enough to deflate, some text, some text";
    struct Case {
        const char* label;
        std::string tail;  // what follows the first, complete entry
    };
    std::string descriptorEntry;
    {
        // A deflated entry with a data descriptor whose stream is cut short.
        FixtureEntry e = Deflated("cut.txt", text);
        e.Flags = 8;
        e.Data = e.Data.substr(0, e.Data.size() / 2);
        // Cuts the archive right after the half stream (30 header bytes, the 7-byte name
        // "cut.txt", then the data), so no descriptor or central directory follows.
        descriptorEntry = BuildArchive({e}).Bytes.substr(0, 30 + 7 + e.Data.size());
        // Offsets 14, 18 and 22 of a local header hold CRC-32, compressed size and uncompressed
        // size; zeroing them, as a writer using flag bit 3 does, leaves the deflate stream as the
        // only way to find the entry's end.
        PutUInt32(descriptorEntry, 14, 0);
        PutUInt32(descriptorEntry, 18, 0);
        PutUInt32(descriptorEntry, 22, 0);
    }
    std::string storedEntry;
    {
        // A stored entry with a descriptor whose size disagrees with its distance.
        FixtureEntry e = Stored("s.txt", "abcdef");
        e.Flags = 8;
        // Keeps the header, the name "s.txt" and the 6 data bytes, then adds a descriptor: its
        // signature, a zero CRC and sizes of 5 where the data is 6 bytes long.
        storedEntry = BuildArchive({e}).Bytes.substr(0, 30 + 5 + 6);
        storedEntry += std::string("PK\x07\x08", 4) + std::string(4, '\0');
        storedEntry += std::string("\x05\0\0\0\x05\0\0\0", 8);
    }
    // The first entry is only its local part, 30+5+5 bytes with no central directory, so every
    // case is read by the walk.
    const std::string first = BuildArchive({Stored("a.txt", "alpha")}).Bytes.substr(0, 30 + 5 + 5);
    const Case cases[] = {{"deflate stream cut short", descriptorEntry},
                          {"stored descriptor disagrees", storedEntry}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TKAZip zip(nullptr);
        OpenBytes(zip, first + c.tail);
        ASSERT_TRUE(zip.IsZipFile());
        // Only the complete first entry is listed; the broken second one is dropped, and the end
        // record counts 1.
        ASSERT_EQ(zip.Catalogue().Count(), 1);
        EXPECT_EQ(zip.Catalogue().EntryAt(0).StoredName(), "a.txt");
        EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), "alpha");
        EXPECT_EQ(int{zip.EndRecord().TotalNumberOfEntriesOnThisDisk}, 1);
    }
}

TEST(KAZipCatalogue, EndRecordSearchWindows) {
    // One stored entry, then the comment that pushes the end record away from the end of the
    // stream. Padding bytes between entry and central directory set the archive's size.
    struct Case {
        const char* label;
        size_t size;     // approximate total size
        size_t comment;  // comment length
        bool found;      // end record found (else the walk rebuilds)
    };
    // The cases set the thresholds: a small stream finds a 256-byte comment but not 257, a medium
    // one 1280 but not 1281, and a 140000-byte stream finds the longest comment, 65535.
    const Case cases[] = {
        {"small archive, comment fills the first window", 300, 256, true},
        {"small archive, comment one past the first window", 600, 257, false},
        {"medium archive, comment fills the second window", 5000, 1280, true},
        {"medium archive, comment one past the second window", 5000, 1281, false},
        {"large archive, longest comment (third window)", 140000, 65535, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FixtureEntry entry = Stored("data.bin", "");
        // The probe with empty data measures the fixed overhead for "data.bin": 30+8, 46+8 and 22
        // plus the comment. For the 600-byte case that is 371, so 229 padding bytes make exactly
        // 600; in the 300-byte case the overhead of 370 already exceeds the target and the padding
        // is 0.
        const BuiltArchive probe = BuildArchive({entry}, std::string(c.comment, 'c'));
        const size_t padding = c.size > probe.Bytes.size() ? c.size - probe.Bytes.size() : 0;
        entry = Stored("data.bin", std::string(padding, 'd'));
        const BuiltArchive archive = BuildArchive({entry}, std::string(c.comment, 'c'));
        TKAZip zip(nullptr);
        OpenBytes(zip, archive.Bytes);
        ASSERT_TRUE(zip.IsZipFile());
        EXPECT_EQ(zip.Catalogue().Count(), 1);
        // Missing the end record is not fatal: the walk still finds the single entry, but the
        // archive is then marked damaged.
        EXPECT_EQ(zip.HasDamagedEntries(), !c.found);
        if (c.found) {
            // When found, the position and the comment length must be exactly what the builder
            // wrote.
            EXPECT_EQ(zip.EndRecordPos(), static_cast<int32_t>(archive.EndOffset));
            EXPECT_EQ(zip.Comment().Count(), 1);
            EXPECT_EQ(zip.Comment()[0].size(), c.comment);
        }
    }
}

TEST(KAZipCatalogue, StreamsThatAreNoArchive) {
    struct Case {
        const char* label;
        std::string bytes;
        bool recognised;
        int count;
    };
    // With no entries the builder writes only the 22-byte end record, which is recognised with an
    // empty catalogue.
    const std::string endOnly = BuildArchive({}).Bytes;
    std::string zip64Offset = BuildArchive({Stored("a", "a")}).Bytes;
    // With no comment, the last 6 bytes start at the central-directory offset field, 16 bytes into
    // the end record; 0xFFFFFFFF there is the ZIP64 marker.
    PutUInt32(zip64Offset, zip64Offset.size() - 6, 0xFFFFFFFF);
    std::string zip64Size = BuildArchive({Stored("a", "a")}).Bytes;
    // In the same way, size() - 10 is the central-directory size field at byte 12.
    PutUInt32(zip64Size, zip64Size.size() - 10, 0xFFFFFFFF);
    std::string withLocator;
    {
        const BuiltArchive a = BuildArchive({Stored("a", "a")});
        // Inserts a 20-byte record that starts with the ZIP64 locator signature right before the
        // end record, whose own offsets stay correct.
        withLocator = a.Bytes.substr(0, a.EndOffset) + "PK\x06\x07" + std::string(16, '\0') +
                      a.Bytes.substr(a.EndOffset);
    }
    // The comment ends with a complete 22-byte end record of zero entries; being the last
    // signature in the stream, it is the one taken, so nothing is listed.
    std::string fakeEnd =
        BuildArchive({Stored("a", "a")}, "note PK\x05\x06" + std::string(18, '\0')).Bytes;
    // 21 bytes is one byte fewer than the smallest end record.
    const Case cases[] = {
        {"21 bytes", std::string(21, 'x'), false, 0},
        {"end record only", endOnly, true, 0},
        {"no end record and no local header", std::string(4000, 'x'), false, 0},
        {"ZIP64 offset marker", zip64Offset, false, 0},
        {"ZIP64 size marker", zip64Size, false, 0},
        {"ZIP64 locator before the end record", withLocator, false, 0},
        {"end-record signature inside the comment is taken", fakeEnd, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TKAZip zip(nullptr);
        int opens = 0;
        zip.OnZipOpen = [&](rtl::TObject*, int, int) { ++opens; };
        OpenBytes(zip, c.bytes);
        EXPECT_EQ(zip.IsZipFile(), c.recognised);
        EXPECT_EQ(zip.Catalogue().Count(), c.count);
        // None of these streams raises OnZipOpen, whether recognised or not.
        EXPECT_EQ(opens, 0);
    }
}

TEST(KAZipCatalogue, EntriesSharingOneLargeLocalHeaderAreNotRecognised) {
    // 100 central records point at one local header with a 60,000-byte name: reading it for
    // each would hold 6 MB of names for a 65 KB file.
    TKAZip zip(nullptr);
    OpenBytes(zip, testsupport::ReadFile(std::string(BRIVO_SOURCE_DIR) +
                                         "/tests/zip/fixtures/shared-local-header.zip"));
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_EQ(zip.Catalogue().Count(), 0);
}

TEST(KAZipCatalogue, Zip64ArchiveOfRealToolIsNotRecognised) {
    TKAZip zip(nullptr);
    // The archive is refused with an empty catalogue, yet FileName still keeps the path.
    zip.OpenArchive(PeerArchive("zip64-stdin.zip"));
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_EQ(zip.Catalogue().Count(), 0);
    EXPECT_EQ(zip.FileName(), PeerArchive("zip64-stdin.zip"));
}

TEST(KAZipCatalogue, FullSixteenBitCountWithoutLocatorIsRead) {
    std::vector<FixtureEntry> entries;
    // 65535 is the largest value the 16-bit count fields hold; empty entries keep the archive
    // small, and the last name shows that no entry was lost.
    for (int i = 0; i < 65535; ++i) entries.push_back(Stored(rtl::Format("e%05d", i), ""));
    TKAZip zip(nullptr);
    OpenBytes(zip, BuildArchive(entries).Bytes);
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.Catalogue().Count(), 65535);
    EXPECT_EQ(zip.Catalogue().EntryAt(65534).StoredName(), "e65534");
    EXPECT_FALSE(zip.HasDamagedEntries());
}

TEST(KAZipCatalogue, UnconvertibleDatesKeepTheirEntryWithoutDate) {
    FixtureEntry zero = Stored("zero-date.txt", "z");
    zero.TimeDate = 0;
    FixtureEntry month13 = Stored("month13.txt", "m");
    // The date sits in the upper 16 bits, and its month field (bits 5 to 8) is 13, which no
    // calendar month has; the time half is 0.
    month13.TimeDate = (uint32_t{(45u << 9) | (13u << 5) | 1u} << 16);
    FixtureEntry fine = Stored("fine.txt", "f");
    // The catalogue must keep all three entries and give Modified 0 for the two bad dates, both
    // through the central directory and, after cutting at CentralOffset, through the walk.
    for (const bool walk : {false, true}) {
        SCOPED_TRACE(walk ? "walk" : "central directory");
        const BuiltArchive a = BuildArchive({zero, month13, fine});
        TKAZip zip(nullptr);
        OpenBytes(zip, walk ? a.Bytes.substr(0, a.CentralOffset) : a.Bytes);
        ASSERT_TRUE(zip.IsZipFile());
        ASSERT_EQ(zip.Catalogue().Count(), 3);
        EXPECT_EQ(zip.Catalogue().EntryAt(0).Modified(), 0);
        EXPECT_EQ(zip.Catalogue().EntryAt(1).Modified(), 0);
        EXPECT_EQ(Modified(zip.Catalogue().EntryAt(2)), "2025-04-15 12:00:00");
        // An entry without a date still extracts.
        EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), "z");
    }
}

TEST(KAZipCatalogue, EntriesWhoseLocalHeaderIsElsewhereAreDamaged) {
    // A local-header position one byte off, and data put in front of a whole archive.
    BuiltArchive shifted = BuildArchive({Stored("one.txt", "first"), Stored("two.txt", "second")});
    // The second central record starts 46+7 bytes after CentralOffset, past the first record and
    // its name "one.txt"; byte 42 of a central record holds the local-header offset, set here one
    // byte past the real header.
    PutUInt32(shifted.Bytes, shifted.CentralOffset + 46 + 7 + 42, shifted.LocalOffsets[1] + 1);
    BuiltArchive fronted = BuildArchive({Stored("one.txt", "first"), Stored("two.txt", "second")});
    // The 64 bytes in front move every local header, but only the end record's central-directory
    // offset at byte 16 is corrected, so both central records point 64 bytes short.
    fronted.Bytes = std::string(64, 'S') + fronted.Bytes;
    PutUInt32(fronted.Bytes, 64 + fronted.EndOffset + 16, fronted.CentralOffset + 64);
    for (const auto& [label, bytes, intactFirst] :
         {std::tuple{"wrong position", shifted.Bytes, true},
          std::tuple{"data in front", fronted.Bytes, false}}) {
        SCOPED_TRACE(label);
        TKAZip zip(nullptr);
        OpenBytes(zip, bytes);
        ASSERT_TRUE(zip.IsZipFile());
        ASSERT_EQ(zip.Catalogue().Count(), 2);
        EXPECT_TRUE(zip.HasDamagedEntries());
        // The second local header cannot be read, so its signature stays 0 and extracting it
        // throws; with data in front the first entry is off as well, so only the shifted archive
        // checks it.
        EXPECT_EQ(unsigned{zip.Catalogue().EntryAt(1).LocalHeader().LocalFileHeaderSignature}, 0u);
        EXPECT_THROW(ExtractToString(zip.Catalogue().EntryAt(1)), EKAZipError);
        if (intactFirst) EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), "first");
    }
}

TEST(KAZipCatalogue, OpenAndCloseRaiseZipChangeInOrder) {
    testsupport::TempDir dir;
    const std::string notZip = dir.WriteFile("plain.txt", std::string(100, 'x'));
    struct Case {
        const char* label;
        std::string file;
        std::vector<int> changes;
        bool raises;
    };
    // These are the type arguments OnZipChange receives: a recognised open gives 0 then 1, an
    // unrecognised file gives an extra 0, and a missing file gives only 0 before the error.
    const Case cases[] = {
        {"recognised", PeerArchive("zip-normal.zip"), {0, 1}, false},
        {"not recognised", notZip, {0, 0, 1}, false},
        {"missing", dir / "missing.zip", {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TKAZip zip(nullptr);
        std::vector<int> changes;
        zip.OnZipChange = [&](rtl::TObject* sender, int type) {
            EXPECT_EQ(sender, &zip);
            changes.push_back(type);
        };
        if (c.raises) {
            try {
                zip.OpenArchive(c.file);
                ADD_FAILURE() << "no error";
            } catch (const EKAZipError& e) {
                EXPECT_EQ(e.Message(), "File \"" + c.file + "\" not found!");
            }
            // A failed open leaves FileName empty.
            EXPECT_EQ(zip.FileName(), "");
        } else {
            zip.OpenArchive(c.file);
            EXPECT_EQ(zip.FileName(), c.file);
        }
        EXPECT_EQ(changes, c.changes);
        changes.clear();
        // In every case, closing raises one change of type 0 and empties the catalogue.
        zip.CloseArchive();
        EXPECT_EQ(changes, std::vector<int>{0});
        EXPECT_FALSE(zip.IsZipFile());
        EXPECT_EQ(zip.Catalogue().Count(), 0);
    }
}

TEST(KAZipCatalogue, ZipOpenRunsTwicePerEntry) {
    TKAZip zip(nullptr);
    std::vector<std::pair<int, int>> calls;
    zip.OnZipOpen = [&](rtl::TObject* sender, int current, int total) {
        EXPECT_EQ(sender, &zip);
        calls.emplace_back(current, total);
    };
    OpenBytes(zip, BuildArchive({Stored("a", "1"), Stored("b", "2"), Stored("c", "3")}).Bytes);
    // The callback runs through the three entries twice, from (0,3) to (2,3) each time.
    const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3},
                                                       {0, 3}, {1, 3}, {2, 3}};
    EXPECT_EQ(calls, expected);
    // The walk raises none.
    calls.clear();
    const BuiltArchive a = BuildArchive({Stored("a", "1"), Stored("b", "2")});
    // Cutting at CentralOffset forces the walk, which lists both entries without raising
    // OnZipOpen.
    OpenBytes(zip, a.Bytes.substr(0, a.CentralOffset));
    EXPECT_EQ(zip.Catalogue().Count(), 2);
    EXPECT_TRUE(calls.empty());
}

TEST(KAZipCatalogue, FileNamesAreNormalised) {
    TKAZip zip(nullptr);
    OpenBytes(zip, BuildArchive({Stored("docs/readme.txt", "r"), Stored("C:/data/x.dat", "x"),
                                 Stored("a//b", "b"), Stored("plain", "p"), Stored("d:\\e\\f", "")})
                       .Bytes);
    // Separators become backslashes, a drive prefix such as "C:" or "d:" is dropped and a doubled
    // separator collapses to one, while StoredName keeps the raw text.
    const std::vector<std::string> expected = {"docs\\readme.txt", "data\\x.dat", "a\\b", "plain",
                                               "e\\f"};
    EXPECT_EQ(zip.FileNames().Lines(), expected);
    EXPECT_EQ(zip.Catalogue().EntryAt(1).StoredName(), "C:/data/x.dat");
    zip.CloseArchive();
    EXPECT_EQ(zip.FileNames().Count(), 0);
}

TEST(KAZipCatalogue, CommentIsReadInLines) {
    TKAZip zip(nullptr);
    zip.OpenArchive(PeerArchive("zip-comment.zip"));
    const std::vector<std::string> lines = {"line one", "line two"};
    EXPECT_EQ(zip.Comment().Lines(), lines);
    zip.CloseArchive();
    EXPECT_EQ(zip.Comment().Count(), 0);
}

TEST(KAZipCatalogue, AssigningTheCommentRewritesTheEndOfTheArchive) {
    testsupport::TempDir dir;
    const std::string original = testsupport::ReadFile(PeerArchive("zip-normal.zip"));
    const std::string path = dir.WriteFile("a.zip", original);
    {
        TKAZip zip(nullptr);
        zip.OpenArchive(path);
        ASSERT_FALSE(zip.ReadOnly());
        rtl::TStringList lines;
        lines.Add("first");
        lines.Add("second");
        zip.SetComment(lines);
        EXPECT_EQ(zip.Comment().Lines(), lines.Lines());
        // The entries still read after the rewrite.
        EXPECT_EQ(ExtractToString(zip.Catalogue().EntryAt(0)), "hello\n");
    }
    // Python must read the new comment with CRLF line endings, and testzip returning None means
    // every entry's CRC still checks.
    EXPECT_EQ(Capture(Python() +
                      " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                      "sys.stdout.write(repr(z.comment)+str(z.testzip()))\" " +
                      Quote(path)),
              "b'first\\r\\nsecond\\r\\n'None");
    {
        TKAZip zip(nullptr);
        zip.OpenArchive(path);
        zip.Comment();
        rtl::TStringList tooLong;
        // 70000 bytes exceeds the 16-bit comment length, at most 65535, so SetComment throws and
        // the file must stay byte-for-byte unchanged.
        tooLong.Add(std::string(70000, 'l'));
        const std::string before = testsupport::ReadFile(path);
        EXPECT_THROW(zip.SetComment(tooLong), EKAZipError);
        EXPECT_EQ(testsupport::ReadFile(path), before);
        // Setting an empty comment must give back the original file exactly.
        zip.SetComment(rtl::TStringList());
    }
    EXPECT_EQ(testsupport::ReadFile(path), original);
}

TEST(KAZipCatalogue, CommentOfReadOnlyOrRebuiltArchiveIsRefused) {
    testsupport::TempDir dir;
    const std::string readOnly =
        dir.WriteFile("ro.zip", testsupport::ReadFile(PeerArchive("zip-comment.zip")));
    ASSERT_TRUE(shell::SetFileAttributes(readOnly, shell::FILE_ATTRIBUTE_READONLY));
    const std::string rebuilt =
        CutBeforeCentralDirectory(PeerArchive("zip-normal.zip"), dir, "cut.zip");
    // Both files are opened after SetReadOnly(true), yet afterwards ReadOnly follows the file's
    // attribute rather than that setting; SetComment is refused for the read-only file and for the
    // archive rebuilt by the walk alike.
    for (const auto& [path, isReadOnly] : {std::pair{readOnly, true}, std::pair{rebuilt, false}}) {
        SCOPED_TRACE(path);
        const std::string before = testsupport::ReadFile(path);
        TKAZip zip(nullptr);
        zip.SetReadOnly(true);
        zip.OpenArchive(path);
        ASSERT_TRUE(zip.IsZipFile());
        EXPECT_EQ(zip.ReadOnly(), isReadOnly);
        rtl::TStringList lines;
        lines.Add("changed");
        EXPECT_THROW(zip.SetComment(lines), EKAZipError);
        EXPECT_EQ(testsupport::ReadFile(path), before);
        EXPECT_NO_THROW(ExtractToString(zip.Catalogue().EntryAt(0)));
        zip.CloseArchive();
        // Closing clears ReadOnly again.
        EXPECT_FALSE(zip.ReadOnly());
    }
}

TEST(KAZipCatalogue, PropertiesAtCreationAndTheirEffect) {
    TKAZip zip(nullptr);
    EXPECT_EQ(zip.FileName(), "");
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_EQ(zip.SaveMethod(), FastSave);
    EXPECT_TRUE(zip.StoreRelativePath());
    EXPECT_TRUE(zip.StoreFolders());
    EXPECT_EQ(zip.CompressionType(), ctMaximum);
    EXPECT_EQ(zip.Comment().Count(), 0);
    EXPECT_EQ(zip.FileNames().Count(), 0);
    EXPECT_FALSE(zip.UseTempFiles());
    EXPECT_EQ(zip.OverwriteAction(), oaSkip);
    EXPECT_EQ(zip.ComponentVersion(), "2.0");
    EXPECT_FALSE(zip.ReadOnly());
    EXPECT_TRUE(zip.ApplyAtributes());
    EXPECT_FALSE(zip.Active());

    // These setters are not plain stores: ctUnknown becomes ctNormal, and ComponentVersion and
    // IsZipFile ignore assignment.
    zip.SetCompressionType(ctUnknown);
    EXPECT_EQ(zip.CompressionType(), ctNormal);
    zip.SetComponentVersion("9.9");
    EXPECT_EQ(zip.ComponentVersion(), "2.0");
    zip.SetIsZipFile(true);
    EXPECT_FALSE(zip.IsZipFile());

    int changes = 0;
    zip.OnZipChange = [&](rtl::TObject*, int) { ++changes; };
    zip.SetActive(true);  // no file name: nothing happens
    EXPECT_EQ(changes, 0);
    zip.SetFileName(PeerArchive("zip-normal.zip"));
    // Once a file name is set, activating opens the archive, whose catalogue has 6 entries.
    zip.SetActive(true);
    EXPECT_TRUE(zip.Active());
    EXPECT_EQ(zip.Catalogue().Count(), 6);
    // Deactivating closes the archive but keeps FileName; EntryAt(0) on the emptied catalogue then
    // throws.
    zip.SetActive(false);
    EXPECT_FALSE(zip.Active());
    EXPECT_EQ(zip.FileName(), PeerArchive("zip-normal.zip"));
    EXPECT_THROW(zip.Catalogue().EntryAt(0), rtl::EListError);
}
