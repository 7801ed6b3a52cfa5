// The ZIP archive reader component: TKAZip opens an archive file, reads its catalogue
// (TKAZipEntries of TKAZipEntriesEntry) through the end record and the central directory, or
// rebuilds it from the local headers, and extracts stored, deflated and bzip2 entries into
// streams. It also reads and rewrites the archive comment. The settings for building archives
// are stored values without effect.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Collection.h"
#include "rtl/Component.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

static_assert(std::endian::native == std::endian::little,
              "archive records are read into memory byte for byte");

using rtl::String;
using rtl::TDateTime;

class TArchiveView;
class TKAZip;
class TKAZipEntries;

// Errors raised by the component: a missing archive file, an entry that cannot be extracted,
// a comment that cannot be written.
class EKAZipError : public rtl::Exception {
    using rtl::Exception::Exception;
};

enum TZipSaveMethod : uint8_t { FastSave, RebuildAll };
enum TZipCompressionType : uint8_t { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };
enum TOverwriteAction : uint8_t { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

using TOnDecompressFile = std::function<void(rtl::TObject* Sender, int Current, int Total)>;
using TOnCompressFile = TOnDecompressFile;
using TOnZipOpen = TOnDecompressFile;
using TOnRebuildZip = TOnDecompressFile;
using TOnRemoveItems = TOnDecompressFile;
using TOnZipChange = std::function<void(rtl::TObject* Sender, int ChangeType)>;
using TOnAddItem = std::function<void(rtl::TObject* Sender, const String& ItemName)>;
using TOnOverwriteFile =
    std::function<void(rtl::TObject* Sender, String& FileName, TOverwriteAction& Action)>;

// Signatures of the archive structures, read as little-endian 32-bit numbers.
inline constexpr uint32_t kLocalFileSignature = 0x04034B50;
inline constexpr uint32_t kCentralFileSignature = 0x02014B50;
inline constexpr uint32_t kEndOfCentralDirSignature = 0x06054B50;
inline constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074B50;

// The fixed parts of the three records, byte for byte as in the archive, so that each is read
// in one piece. The 16-bit time and date stand together as one 32-bit value, time low.
#pragma pack(push, 1)
struct TLocalFileFixed {
    uint32_t LocalFileHeaderSignature;
    uint16_t VersionNeededToExtract;
    uint16_t GeneralPurposeBitFlag;
    uint16_t CompressionMethod;
    uint32_t LastModFileTimeDate;
    uint32_t Crc32;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t FilenameLength;
    uint16_t ExtraFieldLength;
};

struct TCentralDirectoryFileFixed {
    uint32_t CentralFileHeaderSignature;
    uint16_t VersionMadeBy;
    uint16_t VersionNeededToExtract;
    uint16_t GeneralPurposeBitFlag;
    uint16_t CompressionMethod;
    uint32_t LastModFileTimeDate;
    uint32_t Crc32;
    uint32_t CompressedSize;
    uint32_t UncompressedSize;
    uint16_t FilenameLength;
    uint16_t ExtraFieldLength;
    uint16_t FileCommentLength;
    uint16_t DiskNumberStart;
    uint16_t InternalFileAttributes;
    uint32_t ExternalFileAttributes;
    uint32_t RelativeOffsetOfLocalHeader;
};

struct TCentralDirectoryEnd {
    uint32_t EndOfCentralDirSignature;
    uint16_t NumberOfThisDisk;
    uint16_t NumberOfTheDiskWithTheStart;
    uint16_t TotalNumberOfEntriesOnThisDisk;
    uint16_t TotalNumberOfEntries;
    uint32_t SizeOfTheCentralDirectory;
    uint32_t OffsetOfStartOfCentralDirectory;
    uint16_t ZipfileCommentLength;
};
#pragma pack(pop)

static_assert(sizeof(TLocalFileFixed) == 30);
static_assert(sizeof(TCentralDirectoryFileFixed) == 46);
static_assert(sizeof(TCentralDirectoryEnd) == 22);

// A local file header: the fixed part, then file name, extra field and compressed data.
struct TLocalFile : TLocalFileFixed {
    TLocalFile() { Clear(); }
    void Clear();
    String FileName;
    String ExtraField;
    String CompressedData;
};

// A central directory file header: the fixed part, then file name, extra field, file comment.
struct TCentralDirectoryFile : TCentralDirectoryFileFixed {
    TCentralDirectoryFile() { Clear(); }
    void Clear();
    String FileName;
    String ExtraField;
    String FileComment;
};

// Bits of the general purpose flags and the external attributes that the reader uses.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagLevelMask = 0x0006;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint32_t kAttributeFolder = 0x10;
inline constexpr uint32_t kAttributeArchive = 0x20;

// The compression level rated from method and flags (ctUnknown for anything but 8 and 9).
TZipCompressionType CompressionLevelOf(uint16_t Method, uint16_t Flags);
// Converts an MS-DOS time (low half) and date (high half); raises EConvertError when the value
// is no calendar date or no time of day.
TDateTime DosDateTimeToDateTime(uint32_t TimeDate);

// One entry of the catalogue: its central record, its local header (fixed part, name, extra
// field) and the values derived from them.
class TKAZipEntriesEntry : public rtl::TCollectionItem {
  public:
    TKAZipEntriesEntry(rtl::TCollection& Collection, TKAZipEntries& Owner);
    std::string ClassName() const override { return "TKAZipEntriesEntry"; }

    TKAZipEntries& Owner() const { return FOwner; }
    const TCentralDirectoryFile& CentralHeader() const { return FCentralHeader; }
    const TLocalFile& LocalHeader() const { return FLocalHeader; }
    bool Encrypted() const { return FEncrypted; }
    bool FolderEntry() const { return FFolderEntry; }
    // 0 when the stored date or time cannot be converted.
    TDateTime Modified() const { return FModified; }
    TZipCompressionType CompressionLevel() const { return FCompressionLevel; }
    // The file name exactly as stored in the archive.
    const String& StoredName() const { return FCentralHeader.FileName; }
    int CentralRecordSize() const;

    // Writes the entry's uncompressed bytes into Stream at its position.
    void ExtractInto(rtl::TStream& Stream);

  private:
    friend class TKAZipEntries;
    // Takes the record and derives Encrypted, FolderEntry, Modified and CompressionLevel.
    void SetCentralHeader(TCentralDirectoryFile Record);

    TKAZipEntries& FOwner;
    TCentralDirectoryFile FCentralHeader;
    TLocalFile FLocalHeader;
    bool FEncrypted = false;
    bool FFolderEntry = false;
    TDateTime FModified = 0;
    TZipCompressionType FCompressionLevel = ctUnknown;
};

// The catalogue: the entries of the open archive in archive order.
class TKAZipEntries : public rtl::TCollection {
  public:
    explicit TKAZipEntries(TKAZip& Owner) : FOwner(Owner) {}
    std::string ClassName() const override { return "TKAZipEntries"; }

    TKAZip& Owner() const { return FOwner; }
    // 0-based; an index outside 0..Count-1 raises EListError.
    TKAZipEntriesEntry& EntryAt(int Index) const;
    // Set by the last load: the stream was recognised as an archive.
    bool Recognised() const { return FRecognised; }
    // True when the last load rebuilt the catalogue from the local headers.
    bool Rebuilt() const { return FRebuilt; }

    // Rebuilds the catalogue from a stream. A stream that is no archive leaves it empty and
    // Recognised False; nothing is raised.
    void LoadCatalogue(rtl::TStream& Stream);
    void LoadCatalogue(TArchiveView& View);

    // Writes Entry's uncompressed bytes into Stream (see TKAZipEntriesEntry::ExtractInto).
    void ExtractEntry(TKAZipEntriesEntry& Entry, rtl::TStream& Stream);
    // Puts the entry's compressed input (for deflate behind a two-byte stream header) into
    // Buffer; returns the number of bytes written there, 0 when the entry has no local header.
    int64_t LoadEntryData(const TKAZipEntriesEntry& Entry, rtl::TMemoryStream& Buffer);

  private:
    bool FindEndRecord(TArchiveView& View);
    bool NeedsZip64(TArchiveView& View) const;
    bool ReadCentralDirectory(TArchiveView& View);
    bool ReadLocalHeaders(TArchiveView& View);
    bool WalkLocalHeaders(TArchiveView& View);
    TKAZipEntriesEntry& AddEntry(TCentralDirectoryFile Record);
    TArchiveView& ArchiveView() const;

    TKAZip& FOwner;
    bool FRecognised = false;
    bool FRebuilt = false;
};

class TKAZip : public rtl::TComponent {
  public:
    explicit TKAZip(rtl::TComponent* AOwner);
    ~TKAZip() override;
    std::string ClassName() const override { return "TKAZip"; }

    // Closes whatever is open, opens the named archive file and loads its catalogue. Raises
    // EKAZipError 'File "<name>" not found!' when nothing of that name exists, and the file
    // stream's error when it cannot be opened; a file that is no archive raises nothing.
    void OpenArchive(const String& AFileName);
    // Empties the catalogue and frees the archive stream; harmless when nothing is open.
    void CloseArchive();
    // Makes Stream the archive stream (the component owns it) and loads the catalogue;
    // Writable tells whether the comment may be written to it.
    void AttachStream(std::unique_ptr<rtl::TStream> Stream, bool Writable = true);

    TKAZipEntries& Catalogue() { return FCatalogue; }
    const TKAZipEntries& Catalogue() const { return FCatalogue; }
    bool HasDamagedEntries() const { return FHasDamagedEntries; }
    int ProgressTotal() const { return FProgressTotal; }
    int32_t EndRecordPos() const { return FEndRecordPos; }
    const TCentralDirectoryEnd& EndRecord() const { return FEndRecord; }
    int32_t CommentPos() const { return FCommentPos; }

    // Published properties.
    const String& FileName() const { return FFileName; }
    void SetFileName(const String& Value) { FFileName = Value; }
    bool IsZipFile() const { return FIsZipFile; }
    void SetIsZipFile(bool) {}
    TZipSaveMethod SaveMethod() const { return FSaveMethod; }
    void SetSaveMethod(TZipSaveMethod Value) { FSaveMethod = Value; }
    bool StoreRelativePath() const { return FStoreRelativePath; }
    void SetStoreRelativePath(bool Value) { FStoreRelativePath = Value; }
    bool StoreFolders() const { return FStoreFolders; }
    void SetStoreFolders(bool Value) { FStoreFolders = Value; }
    TZipCompressionType CompressionType() const { return FCompressionType; }
    void SetCompressionType(TZipCompressionType Value);
    // Read from the archive on every read.
    rtl::TStrings& Comment();
    // Rewrites the end record and the comment at the end of the archive. Raises EKAZipError
    // when the archive is open for reading only or has no end record of its own (its catalogue
    // was rebuilt from the local headers), or when the text exceeds 65,535 bytes; nothing is
    // written then.
    void SetComment(const rtl::TStrings& Value);
    // Normalised entry names: "/" becomes "\", a drive prefix up to ":\" is removed.
    rtl::TStrings& FileNames();
    void SetFileNames(const rtl::TStrings&) {}
    bool UseTempFiles() const { return FUseTempFiles; }
    void SetUseTempFiles(bool Value) { FUseTempFiles = Value; }
    TOverwriteAction OverwriteAction() const { return FOverwriteAction; }
    void SetOverwriteAction(TOverwriteAction Value) { FOverwriteAction = Value; }
    String ComponentVersion() const { return "2.0"; }
    void SetComponentVersion(const String&) {}
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool ApplyAtributes() const { return FApplyAtributes; }
    void SetApplyAtributes(bool Value) { FApplyAtributes = Value; }
    bool Active() const { return FIsZipFile; }
    void SetActive(bool Value);

    TOnDecompressFile OnDecompressFile;
    TOnCompressFile OnCompressFile;  // never raised
    TOnZipChange OnZipChange;
    TOnZipOpen OnZipOpen;
    TOnAddItem OnAddItem;              // never raised
    TOnRebuildZip OnRebuildZip;        // never raised
    TOnRemoveItems OnRemoveItems;      // never raised
    TOnOverwriteFile OnOverwriteFile;  // never raised

  protected:
    // Raises OnZipChange with this component as Sender: 1 opened, 0 closed.
    virtual void NotifyZipChange(int ChangeType);

  private:
    friend class TKAZipEntries;
    static String NormalisedName(const String& StoredName);

    TKAZipEntries FCatalogue;
    bool FNamesStale = true;
    int32_t FEndRecordPos = 0;
    TCentralDirectoryEnd FEndRecord{};
    int32_t FCommentPos = 0;
    rtl::TStringList FComment;
    bool FIsZipFile = false;
    bool FHasDamagedEntries = false;
    String FFileName;
    rtl::TStringList FFileNames;
    int FProgressTotal = 0;
    std::unique_ptr<rtl::TStream> FArchiveStream;  // owned; the open archive
    std::unique_ptr<TArchiveView> FView;           // buffered reads of FArchiveStream
    bool FWritable = false;                        // FArchiveStream was opened for writing

    TZipSaveMethod FSaveMethod = FastSave;
    bool FStoreRelativePath = true;
    bool FStoreFolders = true;
    TZipCompressionType FCompressionType = ctMaximum;
    bool FUseTempFiles = false;
    TOverwriteAction FOverwriteAction = oaSkip;
    bool FReadOnly = false;
    bool FApplyAtributes = true;
};
