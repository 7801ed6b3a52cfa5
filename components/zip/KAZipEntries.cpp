// The catalogue of an archive: its records, the entries, and loading it from a stream, either
// through the end record and the central directory or by walking the local headers.
#include <algorithm>
#include <cstring>

#include "ArchiveView.h"
#include "DataDescriptor.h"
#include "KAZip.h"

// ---- records ----

void TLocalFile::Clear() {
    // Assigning a value-initialised fixed part through the base reference resets all numeric
    // header fields at once; the strings are cleared separately.
    static_cast<TLocalFileFixed&>(*this) = TLocalFileFixed{};
    FileName.clear();
    ExtraField.clear();
    CompressedData.clear();
}

void TCentralDirectoryFile::Clear() {
    static_cast<TCentralDirectoryFileFixed&>(*this) = TCentralDirectoryFileFixed{};
    FileName.clear();
    ExtraField.clear();
    FileComment.clear();
}

// Only methods 8 and 9 carry a level in the flags. A masked value other than 0, 2 or 4 counts as
// super fast, and any other method gives ctUnknown.
TZipCompressionType CompressionLevelOf(uint16_t Method, uint16_t Flags) {
    if (Method != 8 && Method != 9) return ctUnknown;
    switch (Flags & kFlagLevelMask) {
        case 0:
            return ctNormal;
        case 2:
            return ctMaximum;
        case 4:
            return ctFast;
        default:
            return ctSuperFast;
    }
}

namespace {

// The high 16 bits hold the date: years since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to
// 4. The low 16 bits hold the time with seconds halved, so a time word of 27594 gives 13 h, 30 min
// and 2 * 10 = 20 s.
bool TryDosDateTimeToDateTime(uint32_t TimeDate, TDateTime& Value) {
    const uint32_t time = TimeDate & 0xFFFF;
    const uint32_t date = TimeDate >> 16;
    TDateTime day = 0, clock = 0;
    if (!rtl::TryEncodeDate(static_cast<int>(1980 + (date >> 9)), static_cast<int>(date >> 5 & 15),
                            static_cast<int>(date & 31), day))
        return false;
    if (!rtl::TryEncodeTime(static_cast<int>(time >> 11), static_cast<int>(time >> 5 & 63),
                            static_cast<int>(2 * (time & 31)), 0, clock))
        return false;
    // Value is written only after both parts encoded, so a failed conversion leaves it as it was.
    Value = day + clock;
    return true;
}

// Reads Length bytes at Position into Text, keeping only the bytes present (and allocating
// no more than those).
void ReadString(TArchiveView& View, int64_t Position, uint32_t Length, String& Text) {
    Text.clear();
    // present is how many of the Length bytes lie before the view's end: size 100, Position 90 and
    // Length 20 give 10, and a Position past the end gives 0.
    const int64_t present = std::clamp<int64_t>(View.Size() - Position, 0, Length);
    if (present == 0 || Position < 0) return;
    Text.resize(static_cast<size_t>(present));
    Text.resize(static_cast<size_t>(View.ReadAt(Position, Text.data(), present)));
}

// Reads the local header at Position: the 4-byte probe, then the fixed part, name and extra
// field. Without the signature the record stays cleared and the result is False.
bool ReadLocalHeaderAt(TArchiveView& View, int64_t Position, TLocalFile& Record) {
    // Clearing first means a record without the signature holds no fields of an earlier header.
    Record.Clear();
    if (View.ReadUInt32At(Position) != kLocalFileSignature) return false;
    // The name starts 30 bytes after the header start, where the fixed local header ends, and the
    // extra field follows the name.
    View.ReadAt(Position, static_cast<TLocalFileFixed*>(&Record), sizeof(TLocalFileFixed));
    ReadString(View, Position + 30, Record.FilenameLength, Record.FileName);
    ReadString(View, Position + 30 + Record.FilenameLength, Record.ExtraFieldLength,
               Record.ExtraField);
    return true;
}

// The central record the walk builds from a local header found at Position.
TCentralDirectoryFile CentralRecordFromLocal(const TLocalFile& Local, int64_t Position) {
    TCentralDirectoryFile record;
    record.CentralFileHeaderSignature = kCentralFileSignature;
    record.VersionMadeBy = 20;
    record.VersionNeededToExtract = Local.VersionNeededToExtract;
    record.GeneralPurposeBitFlag = Local.GeneralPurposeBitFlag;
    record.CompressionMethod = Local.CompressionMethod;
    record.LastModFileTimeDate = Local.LastModFileTimeDate;
    record.Crc32 = Local.Crc32;
    record.CompressedSize = Local.CompressedSize;
    record.UncompressedSize = Local.UncompressedSize;
    record.FilenameLength = Local.FilenameLength;
    record.ExtraFieldLength = Local.ExtraFieldLength;
    // A name ending in a slash is taken as a folder; SetCentralHeader reads this attribute back.
    const bool folder = !Local.FileName.empty() && Local.FileName.back() == '/';
    record.ExternalFileAttributes = folder ? kAttributeFolder : kAttributeArchive;
    record.RelativeOffsetOfLocalHeader = static_cast<uint32_t>(Position);
    record.FileName = Local.FileName;
    record.ExtraField = Local.ExtraField;
    return record;
}

}  // namespace

// Unlike SetCentralHeader, which falls back to 0, this raises rtl::EConvertError for a value that
// does not encode.
TDateTime DosDateTimeToDateTime(uint32_t TimeDate) {
    TDateTime value = 0;
    if (!TryDosDateTimeToDateTime(TimeDate, value))
        throw rtl::EConvertError("Invalid argument to date encode");
    return value;
}

// ---- TKAZipEntriesEntry ----

TKAZipEntriesEntry::TKAZipEntriesEntry(rtl::TCollection& Collection, TKAZipEntries& Owner)
    : TCollectionItem(Collection), FOwner(Owner) {}

// 46 is the fixed size of a central directory record, so a name of 8 bytes with no extra field or
// comment gives 54.
int TKAZipEntriesEntry::CentralRecordSize() const {
    return 46 + FCentralHeader.FilenameLength + FCentralHeader.ExtraFieldLength +
           FCentralHeader.FileCommentLength;
}

void TKAZipEntriesEntry::ExtractInto(rtl::TStream& Stream) {
    FOwner.ExtractEntry(*this, Stream);
}

void TKAZipEntriesEntry::SetCentralHeader(TCentralDirectoryFile Record) {
    FCentralHeader = std::move(Record);
    FEncrypted = (FCentralHeader.GeneralPurposeBitFlag & kFlagEncrypted) != 0;
    FFolderEntry = (FCentralHeader.ExternalFileAttributes & kAttributeFolder) != 0;
    FCompressionLevel =
        CompressionLevelOf(FCentralHeader.CompressionMethod, FCentralHeader.GeneralPurposeBitFlag);
    // Some writers store a date of 0; such an entry keeps its place without a date.
    FModified = 0;
    // The conversion writes FModified only on success, so the reset above is what clears an
    // earlier date.
    if (!TryDosDateTimeToDateTime(FCentralHeader.LastModFileTimeDate, FModified)) FModified = 0;
}

// ---- TKAZipEntries ----

TKAZipEntriesEntry& TKAZipEntries::EntryAt(int Index) const {
    // Items are created by AddEntry as TKAZipEntriesEntry, which this unchecked cast relies on.
    return static_cast<TKAZipEntriesEntry&>(Item(Index));
}

TKAZipEntriesEntry& TKAZipEntries::AddEntry(TCentralDirectoryFile Record) {
    TKAZipEntriesEntry& entry = AddItem<TKAZipEntriesEntry>(*this);
    entry.SetCentralHeader(std::move(Record));
    return entry;
}

TArchiveView& TKAZipEntries::ArchiveView() const {
    if (!FOwner.FView) throw EKAZipError("The archive is not open");
    return *FOwner.FView;
}

void TKAZipEntries::LoadCatalogue(rtl::TStream& Stream) {
    // The owner's view is reused when it already wraps this stream; otherwise a temporary view
    // wraps Stream for this load only.
    if (FOwner.FView && &FOwner.FView->Stream() == &Stream) {
        LoadCatalogue(*FOwner.FView);
        return;
    }
    TArchiveView view(Stream);
    LoadCatalogue(view);
}

void TKAZipEntries::LoadCatalogue(TArchiveView& View) {
    // All results are reset first, so no flag or entry of an earlier archive survives.
    FRecognised = false;
    FRebuilt = false;
    Clear();
    FOwner.FHasDamagedEntries = false;
    try {
        // With an end record the walk is never tried, even when reading the directory fails; the
        // walk runs only when no end record is found.
        if (FindEndRecord(View)) {
            // An archive that needs ZIP64 records cannot be read with 32-bit positions and a
            // 16-bit count; reading it partially would hide entries.
            if (!NeedsZip64(View) && ReadCentralDirectory(View)) {
                FRecognised = true;
                // False means the local headers overran the size budget; the catalogue is then
                // emptied and marked unrecognised rather than kept in part.
                if (!ReadLocalHeaders(View)) {
                    FRecognised = false;
                    Clear();
                }
            }
        } else if (WalkLocalHeaders(View)) {
            // A walk that met a signature but kept no entry leaves the archive unrecognised, as
            // when the first entry's end cannot be found.
            FRecognised = Count() > 0;
            if (Count() > 0) {
                FOwner.FHasDamagedEntries = true;
                FRebuilt = true;
            }
        }
    } catch (const std::exception&) {
        // A failure while loading is no error of the component: what was read stands.
    }
}

// The signature is searched backwards in up to three windows: 256 bytes from size - 22, then 1024
// from size - 278, then 65536 from size - 1046. budget counts the bytes stepped in the current
// window.
bool TKAZipEntries::FindEndRecord(TArchiveView& View) {
    const int64_t size = View.Size();
    if (size < 22) return false;
    int window = 0;
    const bool smallFirstWindow = size < 256;
    int64_t w = smallFirstWindow ? size : 256;
    int64_t p = size - 22;
    int64_t budget = w;
    for (;;) {
        // A window larger than the stream ends the search, so a 500-byte stream is searched only
        // in its first window, since the next one is 1024 bytes.
        if (w > size) return false;
        unsigned char probe[4] = {0, 0, 0, 0};
        if (p >= 0) View.ReadAt(p, probe, 4);
        if (p >= 0 && probe[0] == 0x50 && probe[1] == 0x4B && probe[2] == 0x05 &&
            probe[3] == 0x06) {
            FOwner.FEndRecordPos = static_cast<int32_t>(p);
            FOwner.FEndRecord = TCentralDirectoryEnd{};
            View.ReadAt(p, &FOwner.FEndRecord, sizeof(TCentralDirectoryEnd));
            FOwner.FCommentPos = static_cast<int32_t>(p + 22);
            FOwner.FComment.Clear();
            return true;
        }
        // A probe starting with 0x50 that is no signature moves back 4 bytes; any other probe
        // moves back 1.
        const int step = p >= 0 && probe[0] == 0x50 ? 4 : 1;
        p -= step;
        budget -= step;
        if (budget < 0) {
            if (window == 0 && !smallFirstWindow) {
                window = 1;
                w = 1024;
                p = size - 278;
                budget = 1024;
            } else if (window == 1) {
                window = 2;
                w = 65536;
                p = size - 1046;
                budget = 65536;
            } else {
                return false;
            }
        }
    }
}

// 0xFFFFFFFF as directory size or offset means the value lives in a ZIP64 record. A ZIP64 locator
// is 20 bytes long and ends where the end record begins.
bool TKAZipEntries::NeedsZip64(TArchiveView& View) const {
    const TCentralDirectoryEnd& end = FOwner.FEndRecord;
    if (end.SizeOfTheCentralDirectory == 0xFFFFFFFF ||
        end.OffsetOfStartOfCentralDirectory == 0xFFFFFFFF)
        return true;
    const int64_t locator = static_cast<int64_t>(FOwner.FEndRecordPos) - 20;
    return locator >= 0 && View.ReadUInt32At(locator) == kZip64LocatorSignature;
}

// Records are read back to back from the directory offset, each 46 fixed bytes followed by its
// name, extra field and comment.
bool TKAZipEntries::ReadCentralDirectory(TArchiveView& View) {
    const int total = FOwner.FEndRecord.TotalNumberOfEntriesOnThisDisk;
    int64_t position = FOwner.FEndRecord.OffsetOfStartOfCentralDirectory;
    try {
        for (int i = 0; i < total; ++i) {
            TCentralDirectoryFile record;
            View.ReadAt(position, static_cast<TCentralDirectoryFileFixed*>(&record),
                        sizeof(TCentralDirectoryFileFixed));
            position += 46;
            ReadString(View, position, record.FilenameLength, record.FileName);
            position += record.FilenameLength;
            ReadString(View, position, record.ExtraFieldLength, record.ExtraField);
            position += record.ExtraFieldLength;
            ReadString(View, position, record.FileCommentLength, record.FileComment);
            position += record.FileCommentLength;
            AddEntry(std::move(record));
            if (FOwner.OnZipOpen) FOwner.OnZipOpen(&FOwner, i, total);
        }
    } catch (const std::exception&) {
        // Any exception discards every entry read so far, so no partial directory is kept.
        Clear();
        return false;
    }
    return true;
}

bool TKAZipEntries::ReadLocalHeaders(TArchiveView& View) {
    FOwner.FHasDamagedEntries = false;
    const int total = FOwner.FEndRecord.TotalNumberOfEntriesOnThisDisk;
    // The names and extra fields of local headers that do not overlap fit in the stream. More
    // than that means entries share local headers, which no writer does; such a crafted
    // archive could make the catalogue hold the same large header thousands of times.
    const int64_t budget = View.Size();
    int64_t used = 0;
    for (int i = 0; i < Count(); ++i) {
        if (FOwner.OnZipOpen) FOwner.OnZipOpen(&FOwner, i, total);
        TKAZipEntriesEntry& entry = EntryAt(i);
        // An entry whose recorded offset holds no local header is flagged as damaged but stays in
        // the catalogue.
        if (!ReadLocalHeaderAt(View, entry.FCentralHeader.RelativeOffsetOfLocalHeader,
                               entry.FLocalHeader))
            FOwner.FHasDamagedEntries = true;
        used += static_cast<int64_t>(entry.FLocalHeader.FileName.size() +
                                     entry.FLocalHeader.ExtraField.size());
        // In a 1000-byte file where ten entries point at one header with a 200-byte name, the
        // sixth entry brings used to 1200 and the load fails.
        if (used > budget) return false;
    }
    return true;
}

// Local headers are followed from offset 0, each expected right after the previous entry's data,
// until a probe finds no signature. The end record is then rebuilt to match.
bool TKAZipEntries::WalkLocalHeaders(TArchiveView& View) {
    int64_t position = 0;
    int64_t afterProbe = 0;
    uint32_t sum = 0;
    bool found = false;
    try {
        for (;;) {
            // afterProbe is the position just past the 4-byte probe, or the stream end if that is
            // nearer. It becomes the rebuilt directory's offset, for example 104 when a 120-byte
            // stream's walk stops at 100.
            afterProbe = position + std::clamp<int64_t>(View.Size() - position, 0, 4);
            if (position > INT32_MAX || View.ReadUInt32At(position) != kLocalFileSignature) break;
            found = true;
            TLocalFile local;
            ReadLocalHeaderAt(View, position, local);
            const int64_t dataStart = position + 30 + local.FilenameLength + local.ExtraFieldLength;
            TCentralDirectoryFile record = CentralRecordFromLocal(local, position);
            int64_t next = dataStart + local.CompressedSize;
            if (local.GeneralPurposeBitFlag & kFlagDataDescriptor) {
                // The sizes and CRC-32 follow the data; an entry whose end cannot be found is
                // dropped and the walk ends there.
                TDataDescriptor descriptor;
                if (!MeasureDescribedEntry(View, dataStart, local.CompressionMethod,
                                           local.GeneralPurposeBitFlag, descriptor))
                    break;
                record.Crc32 = descriptor.Crc32;
                record.CompressedSize = descriptor.CompressedSize;
                record.UncompressedSize = descriptor.UncompressedSize;
                next = descriptor.Next;
            }
            // sum collects the size of each kept entry's central record for the end record.
            sum += AddEntry(std::move(record)).CentralRecordSize();
            position = next;
        }
    } catch (const std::exception&) {
        // The walk ends; the entries completed so far stay.
    }
    // The end record describes the entries that were kept.
    TCentralDirectoryEnd& end = FOwner.FEndRecord;
    end = TCentralDirectoryEnd{};
    end.EndOfCentralDirSignature = kEndOfCentralDirSignature;
    end.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(Count());
    end.TotalNumberOfEntries = static_cast<uint16_t>(Count());
    end.SizeOfTheCentralDirectory = sum;
    end.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(afterProbe);
    return found;
}
