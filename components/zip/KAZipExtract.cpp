// Extraction of one entry: its compressed input is loaded from the archive, decompressed
// (stored, deflate, bzip2) into memory, checked against the recorded size and CRC-32, and only
// then written to the caller's stream.
#include <zlib.h>

#include <algorithm>

#include "ArchiveView.h"
#include "BZip2Decompressor.h"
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

int64_t TKAZipEntries::LoadEntryData(const TKAZipEntriesEntry& Entry, rtl::TMemoryStream& Buffer) {
    const TCentralDirectoryFile& central = Entry.CentralHeader();
    const int64_t start = Buffer.Position();
    if (central.CompressionMethod == 8) {
        unsigned char header[2];
        StreamHeader(central.GeneralPurposeBitFlag, header);
        Buffer.WriteBuffer(header, 2);
    }
    TArchiveView& view = ArchiveView();
    const int64_t headerPosition = central.RelativeOffsetOfLocalHeader;
    TLocalFileFixed local{};
    if (view.ReadUInt32At(headerPosition) != kLocalFileSignature) return 0;
    view.ReadAt(headerPosition, &local, sizeof local);
    const int64_t dataStart =
        headerPosition + 30 + int64_t{local.FilenameLength} + local.ExtraFieldLength;
    // Only the bytes present are read, so a claimed size never allocates more than the file.
    const int64_t wanted =
        std::min<int64_t>(central.CompressedSize, std::max<int64_t>(view.Size() - dataStart, 0));
    if (wanted > 0) {
        const int64_t at = Buffer.Position();
        Buffer.SetSize(std::max(Buffer.Size(), at + wanted));
        const int64_t got = view.ReadAt(dataStart, Buffer.Memory() + at, wanted);
        Buffer.SetSize(at + got);
        Buffer.SetPosition(at + got);
    }
    return Buffer.Position() - start;
}

void TKAZipEntries::ExtractEntry(TKAZipEntriesEntry& Entry, rtl::TStream& Stream) {
    const TCentralDirectoryFile& central = Entry.CentralHeader();
    const uint16_t method = central.CompressionMethod;
    if ((method != 0 && method != 8 && method != 12) || Entry.Encrypted())
        throw EKAZipError("Cannot process this file: " + Entry.StoredName() + " ");

    const int64_t uncompressed = central.UncompressedSize;
    rtl::TMemoryStream input;
    const int64_t loaded = LoadEntryData(Entry, input);
    if (loaded == 0) {
        // Nothing to decompress: only an empty entry may yield nothing.
        if (uncompressed > 0) {
            const bool hasHeader = ArchiveView().ReadUInt32At(
                                       central.RelativeOffsetOfLocalHeader) == kLocalFileSignature;
            RaiseDamaged(Entry.StoredName(),
                         hasHeader ? "its data is missing" : "no local header at its position");
        }
        if (central.Crc32 != 0) RaiseDamaged(Entry.StoredName(), "CRC-32 mismatch");
        return;
    }
    input.SetPosition(0);
    FOwner.FProgressTotal = static_cast<int>(uncompressed);

    if (method == 0) {
        const int64_t count = uncompressed == 0 ? loaded : uncompressed;
        if (loaded < count)
            RaiseDamaged(Entry.StoredName(), "its data is shorter than its recorded size");
        const auto crc = static_cast<uint32_t>(crc32_z(
            0, reinterpret_cast<const Bytef*>(input.Memory()), static_cast<z_size_t>(count)));
        if (crc != central.Crc32) RaiseDamaged(Entry.StoredName(), "CRC-32 mismatch");
        Stream.WriteBuffer(input.Memory(), count);
        return;
    }

    // A memory stream positioned at its end receives the output in place; any other stream
    // gets it once it is complete and checked.
    auto* memory = dynamic_cast<rtl::TMemoryStream*>(&Stream);
    const bool inPlace = memory != nullptr && memory->Position() == memory->Size();
    rtl::TMemoryStream staging;
    rtl::TMemoryStream& target = inPlace ? *memory : staging;
    TOutputBuffer output(target, uncompressed, FirstReserve(uncompressed, loaded));
    auto progress = [this](int64_t current) {
        if (FOwner.OnDecompressFile)
            FOwner.OnDecompressFile(&FOwner, static_cast<int>(current), FOwner.FProgressTotal);
    };
    try {
        if (method == 8) {
            TZLibDecompressor decompressor(input);
            decompressor.OnProgress = progress;
            decompressor.Read(output);
        } else {
            TBZip2Decompressor decompressor(input);
            decompressor.OnProgress = progress;
            decompressor.Read(output);
        }
        if (output.Produced() != uncompressed)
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
