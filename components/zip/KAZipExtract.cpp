// Extraction of one entry: its compressed input is loaded from the archive, decompressed
// (stored, deflate, bzip2) into memory, checked against the recorded size and CRC-32, and only
// then written to the caller's stream.
#include <zlib.h>

#include <algorithm>

#include "ArchiveView.h"
#include "BZip2Decompressor.h"
#include "ChunkSource.h"
#include "KAZip.h"
#include "OutputBuffer.h"
#include "ZLibDecompressor.h"

namespace {

// Room reserved before the first output byte arrives: the recorded size when the compressed
// data makes it plausible, else a modest amount that grows with the output.
constexpr int64_t kFirstReserveMinimum = 1 << 20;
constexpr int64_t kPlausibleRatio = 8;

int64_t FirstReserve(int64_t Uncompressed, int64_t CompressedBytes) {
    return std::min(Uncompressed,
                    std::max(kFirstReserveMinimum, CompressedBytes * kPlausibleRatio));
}

// The two-byte zlib stream header (CMF 0x78, FLEVEL from the flags, check bits) put in front
// of an entry's raw deflate data.
void StreamHeader(uint16_t Flags, unsigned char Header[2]) {
    static constexpr unsigned kLevelByFlags[4] = {2, 3, 1, 0};  // normal, maximum, fast, super fast
    const unsigned cmf = 0x78;
    const unsigned level = kLevelByFlags[(Flags & kFlagLevelMask) >> 1];
    unsigned flg = level << 6;
    flg += 31 - ((cmf * 256 + flg) % 31);
    Header[0] = static_cast<unsigned char>(cmf);
    Header[1] = static_cast<unsigned char>(flg);
}

[[noreturn]] void RaiseDamaged(const String& Name, const char* Reason) {
    throw EKAZipError("Entry \"" + Name + "\" is damaged: " + Reason);
}

}  // namespace

namespace {

// Where an entry's data lies in the archive: after its local header, as many of its compressed
// bytes as the archive holds. False when there is no local header at the recorded position.
bool LocateData(TArchiveView& View, const TCentralDirectoryFile& Central, int64_t& DataStart,
                int64_t& Present) {
    const int64_t headerPosition = Central.RelativeOffsetOfLocalHeader;
    if (View.ReadUInt32At(headerPosition) != kLocalFileSignature) return false;
    TLocalFileFixed local{};
    View.ReadAt(headerPosition, &local, sizeof local);
    DataStart = headerPosition + 30 + int64_t{local.FilenameLength} + local.ExtraFieldLength;
    // Only the bytes present count, so a claimed size never allocates more than the file.
    Present =
        std::min<int64_t>(Central.CompressedSize, std::max<int64_t>(View.Size() - DataStart, 0));
    return true;
}

}  // namespace

int64_t TKAZipEntries::LoadEntryData(const TKAZipEntriesEntry& Entry, rtl::TMemoryStream& Buffer) {
    const TCentralDirectoryFile& central = Entry.CentralHeader();
    const int64_t start = Buffer.Position();
    if (central.CompressionMethod == 8) {
        unsigned char header[2];
        StreamHeader(central.GeneralPurposeBitFlag, header);
        Buffer.WriteBuffer(header, 2);
    }
    int64_t dataStart = 0, present = 0;
    if (!LocateData(ArchiveView(), central, dataStart, present)) return 0;
    if (present > 0) {
        const int64_t at = Buffer.Position();
        Buffer.SetSize(std::max(Buffer.Size(), at + present));
        const int64_t got = ArchiveView().ReadAt(dataStart, Buffer.Memory() + at, present);
        Buffer.SetSize(at + got);
        Buffer.SetPosition(at + got);
    }
    return Buffer.Position() - start;
}

// The input is streamed from the archive in the chunks that LoadEntryData's memory stream
// would give, so that a large entry is not first copied into memory whole.
void TKAZipEntries::ExtractEntry(TKAZipEntriesEntry& Entry, rtl::TStream& Stream) {
    const TCentralDirectoryFile& central = Entry.CentralHeader();
    const uint16_t method = central.CompressionMethod;
    if ((method != 0 && method != 8 && method != 12) || Entry.Encrypted())
        throw EKAZipError("Cannot process this file: " + Entry.StoredName() + " ");

    const int64_t uncompressed = central.UncompressedSize;
    unsigned char header[2];
    StreamHeader(central.GeneralPurposeBitFlag, header);
    int64_t dataStart = 0, present = 0;
    const bool hasLocalHeader = LocateData(ArchiveView(), central, dataStart, present);
    TEntryInput input(ArchiveView(), header, method == 8 ? 2 : 0, dataStart,
                      hasLocalHeader ? present : 0);
    if (!hasLocalHeader || input.Size() == 0) {
        // Nothing to decompress: only an empty entry may yield nothing.
        if (uncompressed > 0)
            RaiseDamaged(Entry.StoredName(), hasLocalHeader ? "its data is missing"
                                                            : "no local header at its position");
        if (central.Crc32 != 0) RaiseDamaged(Entry.StoredName(), "CRC-32 mismatch");
        return;
    }
    FOwner.FProgressTotal = static_cast<int>(uncompressed);

    // A memory stream positioned at its end receives the output in place; any other stream
    // gets it once it is complete and checked.
    auto* memory = dynamic_cast<rtl::TMemoryStream*>(&Stream);
    const bool inPlace = memory != nullptr && memory->Position() == memory->Size();
    rtl::TMemoryStream staging;
    rtl::TMemoryStream& target = inPlace ? *memory : staging;
    // A stored entry whose record gives no size yields all its data.
    const int64_t wanted = method == 0 && uncompressed == 0 ? present : uncompressed;
    TOutputBuffer output(target, wanted,
                         method == 0 ? std::min(wanted, present) : FirstReserve(wanted, present));
    auto progress = [this](int64_t current) {
        if (FOwner.OnDecompressFile)
            FOwner.OnDecompressFile(&FOwner, static_cast<int>(current), FOwner.FProgressTotal);
    };
    try {
        if (method == 0) {
            while (output.Produced() < wanted) {
                std::byte* room = output.Room();
                const int64_t got = input.ReadData(room, output.RoomSize());
                if (got <= 0) break;
                output.Commit(got);
            }
        } else if (method == 8) {
            TZLibDecompressor decompressor(input);
            decompressor.OnProgress = progress;
            decompressor.Read(output);
        } else {
            TBZip2Decompressor decompressor(input);
            decompressor.OnProgress = progress;
            decompressor.Read(output);
        }
        if (output.Produced() != wanted)
            RaiseDamaged(Entry.StoredName(), "its data is shorter than its recorded size");
        if (output.Crc() != central.Crc32) RaiseDamaged(Entry.StoredName(), "CRC-32 mismatch");
    } catch (...) {
        output.Rollback();
        throw;
    }
    if (inPlace)
        target.SetPosition(target.Size());
    else
        Stream.WriteBuffer(staging.Memory(), output.Produced());
}
