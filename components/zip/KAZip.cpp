// The TKAZip component: opening and closing an archive, its properties, the archive comment
// and the list of normalised entry names.
#include "KAZip.h"

#include <sys/stat.h>

#include "ArchiveView.h"
#include "shell/FileAttributes.h"

// The catalogue keeps a reference back to this component.
TKAZip::TKAZip(rtl::TComponent* AOwner) : TComponent(AOwner), FCatalogue(*this) {}

// The catalogue goes first, then the view, and the stream last, because the view reads from it.
TKAZip::~TKAZip() {
    FCatalogue.Clear();
    FView.reset();
    FArchiveStream.reset();
}

void TKAZip::NotifyZipChange(int ChangeType) {
    if (OnZipChange) OnZipChange(this, ChangeType);
}

// Closing first means a failed open leaves nothing open. Any lstat failure raises the not-found
// error. The read-only attribute chooses the open mode, and it also decides whether the comment
// may be written.
void TKAZip::OpenArchive(const String& AFileName) {
    CloseArchive();
    struct stat info {};
    if (::lstat(AFileName.c_str(), &info) != 0)
        throw EKAZipError("File \"" + AFileName + "\" not found!");
    const bool readOnly = shell::HasReadOnlyAttribute(AFileName);
    auto stream = std::make_unique<rtl::TFileStream>(
        AFileName, readOnly ? rtl::fmOpenRead : rtl::fmOpenReadWrite);
    FReadOnly = readOnly;
    AttachStream(std::move(stream), !readOnly);
    FFileName = AFileName;
}

// A stream not recognised as an archive is closed again right away, so OnZipChange reports 0 and
// then 1.
void TKAZip::AttachStream(std::unique_ptr<rtl::TStream> Stream, bool Writable) {
    FArchiveStream = std::move(Stream);
    FWritable = Writable;
    FView = std::make_unique<TArchiveView>(*FArchiveStream);
    FCatalogue.LoadCatalogue(*FView);
    FIsZipFile = FCatalogue.Recognised();
    if (!FIsZipFile) CloseArchive();
    // Marks the names as stale, so FileNames rebuilds them from the new catalogue on its next
    // call.
    FNamesStale = true;
    NotifyZipChange(1);
}

// Runs fully and notifies even when nothing was open.
void TKAZip::CloseArchive() {
    FCatalogue.Clear();
    FView.reset();
    FArchiveStream.reset();
    FWritable = false;
    FIsZipFile = false;
    FNamesStale = true;
    FReadOnly = false;
    NotifyZipChange(0);
}

// Without a file name this does nothing. True reopens from the file even when it is already open.
void TKAZip::SetActive(bool Value) {
    if (FFileName.empty()) return;
    if (Value)
        OpenArchive(FFileName);
    else
        CloseArchive();
}

void TKAZip::SetCompressionType(TZipCompressionType Value) {
    // ctUnknown is stored as ctNormal.
    FCompressionType = Value == ctUnknown ? ctNormal : Value;
}

// The archive bytes at FCommentPos are read again on each call. A short read shrinks the text to
// what arrived.
rtl::TStrings& TKAZip::Comment() {
    FComment.Clear();
    const uint16_t length = FEndRecord.ZipfileCommentLength;
    if (FIsZipFile && FView && length > 0) {
        String text(length, '\0');
        text.resize(static_cast<size_t>(FView->ReadAt(FCommentPos, text.data(), length)));
        FComment.SetText(text);
    }
    return FComment;
}

void TKAZip::SetComment(const rtl::TStrings& Value) {
    // An unchanged text returns before any check or write.
    if (FComment.Text() == Value.Text()) return;
    if (FIsZipFile) {
        // Refused before anything changes, so the archive keeps every byte.
        if (!FWritable)
            throw EKAZipError("Cannot change the comment of \"" + FFileName +
                              "\": the archive is open for reading only");
        if (FCatalogue.Rebuilt())
            throw EKAZipError("Cannot change the comment of \"" + FFileName +
                              "\": the archive has no end record");
        if (Value.Text().size() > 0xFFFF)
            throw EKAZipError("Cannot change the comment of \"" + FFileName +
                              "\": the comment is longer than 65,535 bytes");
    }
    // Without an archive, the comment is only cleared.
    FComment.Clear();
    if (!FIsZipFile) return;
    FComment.Assign(&Value);
    const String text = FComment.Text();
    // The 22-byte record plus, for example, a 10-byte comment are written at FEndRecordPos. The
    // size is then set to FEndRecordPos + 32, which drops any longer old comment.
    TCentralDirectoryEnd record = FEndRecord;
    record.ZipfileCommentLength = static_cast<uint16_t>(text.size());
    // The end record and the comment go out in one write; the record in memory follows only
    // once it is on the archive.
    String tail(reinterpret_cast<const char*>(&record), sizeof record);
    tail += text;
    rtl::TStream& stream = *FArchiveStream;
    // Cached bytes are dropped before the stream changes beneath the view.
    FView->Invalidate();
    stream.SetPosition(FEndRecordPos);
    stream.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    FEndRecord = record;
    FCommentPos = FEndRecordPos + static_cast<int32_t>(sizeof record);
    stream.SetSize(FEndRecordPos + static_cast<int64_t>(tail.size()));
}

// Example: "C:/dir//x" becomes "C:\dir\x" and then "dir\x". A doubled slash yields a single
// backslash.
String TKAZip::NormalisedName(const String& StoredName) {
    String name;
    name.reserve(StoredName.size());
    for (size_t i = 0; i < StoredName.size(); ++i) {
        if (StoredName[i] == '/') {
            if (i + 1 < StoredName.size() && StoredName[i + 1] == '/') ++i;  // "//" -> "\"
            name += '\\';
        } else {
            name += StoredName[i];
        }
    }
    const size_t drive = name.find(":\\");
    // Only the first ":\" and everything before it are removed.
    if (drive != String::npos) name.erase(0, drive + 2);
    return name;
}

rtl::TStrings& TKAZip::FileNames() {
    // The list is rebuilt only after an open or close has marked it stale.
    if (FNamesStale) {
        FFileNames.Clear();
        for (int i = 0; i < FCatalogue.Count(); ++i)
            FFileNames.Add(NormalisedName(FCatalogue.EntryAt(i).StoredName()));
        FNamesStale = false;
    }
    return FFileNames;
}
