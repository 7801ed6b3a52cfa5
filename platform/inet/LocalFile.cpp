// Read-only local files for "file" URLs (see WinInet.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "inet/WinInet.h"

namespace inet {

// Owns one open file descriptor and closes it on destruction; copies are disabled, so the
// descriptor is shared through shared_ptr and closed when its last holder lets go.
struct LocalFile::Descriptor {
    explicit Descriptor(int fd) : Fd(fd) {}
    ~Descriptor() { close(Fd); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int Fd;
};

// Returns null with errno set on failure. A directory opens successfully but is refused here, with
// errno set to EISDIR.
std::shared_ptr<LocalFile> LocalFile::Open(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // close may overwrite errno, so the cause is saved first and restored after the close.
        const int saved = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(fd);
        errno = saved;
        return nullptr;
    }
    return std::shared_ptr<LocalFile>(new LocalFile(std::make_shared<Descriptor>(fd)));
}

LocalFile::LocalFile(std::shared_ptr<Descriptor> descriptor) : FDescriptor(std::move(descriptor)) {}

LocalFile::~LocalFile() = default;

// The copy is taken under the mutex, so a caller keeps the descriptor open even if Close runs at
// the same moment.
std::shared_ptr<LocalFile::Descriptor> LocalFile::Acquire() const {
    const std::lock_guard lock(FMutex);
    return FDescriptor;
}

int64_t LocalFile::Read(void* buffer, int64_t count) {
    const auto descriptor = Acquire();
    if (!descriptor || count < 0) return -1;
    for (;;) {
        const ssize_t n = read(descriptor->Fd, buffer, static_cast<size_t>(count));
        // A read interrupted by a signal is retried; any other result, including 0 at end of file,
        // is returned as is.
        if (n >= 0 || errno != EINTR) return n;
    }
}

int64_t LocalFile::Seek(int64_t offset) {
    const auto descriptor = Acquire();
    if (!descriptor) return -1;
    return lseek(descriptor->Fd, offset, SEEK_SET);
}

int64_t LocalFile::Size() {
    const auto descriptor = Acquire();
    struct stat info {};
    if (!descriptor || fstat(descriptor->Fd, &info) != 0) return -1;
    return info.st_size;
}

void LocalFile::Close() {
    std::shared_ptr<Descriptor> released;
    const std::lock_guard lock(FMutex);
    released.swap(FDescriptor);
    // released goes after the lock: a running read may still hold the descriptor, and it is
    // closed when that read lets go.
}

}  // namespace inet
