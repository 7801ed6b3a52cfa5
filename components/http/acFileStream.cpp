// TacFileStream (see acFileStream.h).
#include "acFileStream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "rtl/Exceptions.h"
#include "shell/FileAttributes.h"

namespace {

// The file's attributes when it exists and is hidden or read-only; a writable open then needs
// them lifted for its duration.
std::optional<uint32_t> AttributesToLift(const rtl::String& FileName) {
    // An empty result leaves nothing to lift.
    const std::optional<uint32_t> attributes = shell::GetFileAttributes(FileName);
    if (!attributes) return std::nullopt;
    if ((*attributes & (shell::FILE_ATTRIBUTE_HIDDEN | shell::FILE_ATTRIBUTE_READONLY)) == 0)
        return std::nullopt;
    return attributes;
}

}  // namespace

TacFileStream::TacFileStream(const rtl::String& FileName, bool CreateNew, bool KeepAttributes)
    : THandleStream(-1) {
    std::optional<uint32_t> kept;
    if (KeepAttributes) {
        kept = AttributesToLift(FileName);
        // Plain archive attributes let the writable open below succeed on a read-only file.
        if (kept) shell::SetFileAttributes(FileName, shell::FILE_ATTRIBUTE_ARCHIVE);
    }
    // O_CREAT makes a missing file in both cases; only CreateNew truncates an existing one.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (CreateNew ? O_TRUNC : 0);
    const int fd = ::open(FileName.c_str(), flags, 0666);
    // errno is saved at once, since restoring the attributes may change it before the error text
    // is built.
    const int error = errno;
    // The attributes are restored whether or not the open succeeded.
    if (kept) shell::SetFileAttributes(FileName, *kept);
    if (fd < 0)
        throw rtl::EFCreateError(rtl::Format("Cannot create file \"%s\". %s",
                                             rtl::ExpandFileName(FileName).c_str(),
                                             rtl::SysErrorMessage(error).c_str()));
    SetHandle(fd);
}

TacFileStream::~TacFileStream() {
    // A negative handle has nothing to close.
    if (Handle() >= 0) ::close(Handle());
}
