// Writing extracted entries under a target folder, relative to folder descriptors and without
// following symbolic links.
#include "Extractor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/Exceptions.h"
#include "rtl/StrUtils.h"

namespace {

[[noreturn]] void RaiseSystem(const std::string& What, const std::string& Name) {
    throw rtl::Exception(What + " \"" + Name + "\": " + rtl::SysErrorMessage(errno));
}

// Enters (creating it when missing) the folder Name below Parent; never follows a link.
int EnterFolder(int Parent, const std::string& Name) {
    // An existing entry of that name is accepted here. The open below then fails unless that entry
    // is a real folder, because O_NOFOLLOW rejects a link and O_DIRECTORY rejects anything that is
    // not a folder.
    if (::mkdirat(Parent, Name.c_str(), 0755) != 0 && errno != EEXIST)
        RaiseSystem("Cannot create folder", Name);
    const int fd = ::openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) RaiseSystem("Cannot open folder", Name);
    return fd;
}

}  // namespace

TFolderWriter::TFolderWriter(const std::string& Root) {
    if (!rtl::ForceDirectories(Root)) RaiseSystem("Cannot create folder", Root);
    // Opened by path without O_NOFOLLOW, so the target folder itself may be reached through a
    // link. Only what lies below it is checked.
    FRoot = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FRoot < 0) RaiseSystem("Cannot open folder", Root);
}

TFolderWriter::~TFolderWriter() {
    // A file that was begun but never ended is removed here.
    Discard();
    if (FCached >= 0) ::close(FCached);
    if (FRoot >= 0) ::close(FRoot);
}

int TFolderWriter::OpenFolder(const std::vector<std::string>& Folders) {
    // The root is returned without touching the cache.
    if (Folders.empty()) return FRoot;
    if (FCached >= 0 && Folders == FCachedFolders) return FCached;
    if (FCached >= 0) ::close(FCached);
    // Reset before the walk, so a throw during the walk never leaves FCached naming a closed
    // descriptor.
    FCached = -1;
    int current = FRoot;
    for (const std::string& name : Folders) {
        const int next = EnterFolder(current, name);
        // Each parent is closed once its child is open; the root stays open.
        if (current != FRoot) ::close(current);
        current = next;
    }
    FCached = current;
    FCachedFolders = Folders;
    return FCached;
}

void TFolderWriter::MakeFolders(const TEntryPath& Path) {
    OpenFolder(Path.Folders);
}

void TFolderWriter::Begin(const TEntryPath& Path) {
    Discard();
    FFileFolder = OpenFolder(Path.Folders);
    FFileName = Path.Leaf;
    // O_TRUNC replaces an existing file, and O_NOFOLLOW makes the open fail when the leaf is a
    // link.
    FFile = ::openat(FFileFolder, FFileName.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (FFile < 0) RaiseSystem("Cannot create file", FFileName);
}

void TFolderWriter::Write(const void* Bytes, int64_t Count) {
    const auto* at = static_cast<const char*>(Bytes);
    while (Count > 0) {
        const ssize_t n = ::write(FFile, at, static_cast<size_t>(Count));
        // An interrupted write is retried. A short write only advances the position and loops
        // again.
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as a failure, so the loop cannot spin forever.
        if (n <= 0) RaiseSystem("Cannot write file", FFileName);
        at += n;
        Count -= n;
    }
}

void TFolderWriter::End() {
    const int fd = FFile;
    // Cleared before closing, so a later Discard finds no open file whether or not close succeeds.
    FFile = -1;
    if (::close(fd) != 0) RaiseSystem("Cannot write file", FFileName);
}

void TFolderWriter::Discard() {
    if (FFile < 0) return;
    ::close(FFile);
    FFile = -1;
    ::unlinkat(FFileFolder, FFileName.c_str(), 0);
}
