// TStream's shared operations and the handle, file and memory streams.
#include "Streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Exceptions.h"
#include "StrUtils.h"

namespace rtl {

// ---- TStream ----

int64_t TStream::Size() {
    // Size is found by seeking to the end and back, so it works for any stream whose Seek reports
    // positions. The current position is saved first and restored afterwards, so calling Size
    // leaves the stream where it was.
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A count of zero succeeds without calling Read. Any short read, including one at the end of
    // the stream, becomes EReadError, so callers that accept partial data call Read directly.
    if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    // As in ReadBuffer, zero bytes succeeds without a call, and any shortfall from Write raises
    // EWriteError.
    if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
    // A Count of 0 means the whole source: it is rewound and its full size taken, so the result
    // does not depend on where the source was positioned. Example: a 300-byte source at position
    // 120 copies all 300 bytes.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // A memory source is copied straight from its block.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&Source)) {
        // Copying from the memory block needs no intermediate buffer; the position and the
        // remaining byte count come from the memory stream itself.
        const int64_t position = memory->Position();
        const int64_t available = memory->Size() - position;
        // When fewer than Count bytes remain, the available bytes are still written and the source
        // advanced past them before EReadError is raised. Example: size 100, position 40, Count 80
        // writes 60 bytes, leaves the source at 100, then raises.
        if (available < Count) {
            // available is negative when the position was sought past the end, and then nothing is
            // written before the error.
            if (available > 0) {
                WriteBuffer(memory->Memory() + position, available);
                memory->SetPosition(position + available);
            }
            throw EReadError();
        }
        WriteBuffer(memory->Memory() + position, Count);
        memory->SetPosition(position + Count);
        return Count;
    }
    // Other sources go through a buffer of at most 1 MiB, sized down to Count when smaller, so a
    // small copy does not allocate the full chunk.
    constexpr int64_t kChunk = 1 << 20;
    std::vector<std::byte> buffer(static_cast<size_t>(std::min(Count, kChunk)));
    int64_t left = Count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        // ReadBuffer raises EReadError on a short chunk, so a source shorter than Count ends the
        // copy with the earlier chunks already written.
        Source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return Count;
}

// ---- THandleStream ----

int64_t THandleStream::Read(void* buffer, int64_t count) {
    // Loops because read may return fewer bytes than asked. An interrupted call (EINTR) is
    // retried, while end of file (0) or any other failure (negative) stops the loop and the bytes
    // gathered so far are returned, so errors show up only as a short count.
    int64_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
    // Same pattern as Read: partial writes are continued, EINTR is retried, and any other failure
    // ends with a short count that WriteBuffer turns into EWriteError.
    int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The origins map one-to-one onto the lseek origins; lseek returns -1 on failure, which is the
    // Seek contract for a position that cannot be set.
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    return ::lseek(FHandle, offset, whence);
}

void THandleStream::SetSize(int64_t newSize) {
    // The position is read before truncating because ftruncate leaves the descriptor's offset
    // alone; if it now lies past the new end it is moved to the end. Example: position 500 and new
    // size 200 leave the position at 200.
    const int64_t position = Position();
    if (::ftruncate(FHandle, newSize) != 0)
        throw EStreamError("Cannot set stream size: " + SysErrorMessage(errno));
    if (position > newSize) Seek(0, TSeekOrigin::soEnd);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(-1), FFileName(fileName) {
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process executes.
    int flags = O_CLOEXEC;
    // fmCreate is compared as a whole value first. For other modes only the low two bits choose
    // the access, so both 0 and 3 open read-only.
    if (mode == fmCreate) {
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (mode & 0x3) {
            case fmOpenWrite:
                flags |= O_WRONLY;
                break;
            case fmOpenReadWrite:
                flags |= O_RDWR;
                break;
            default:
                flags |= O_RDONLY;
                break;
        }
    }
    // 0666 is the permission asked for a newly created file; the process umask reduces it.
    const int fd = ::open(fileName.c_str(), flags, 0666);
    if (fd < 0) {
        // errno is saved at once because ExpandFileName and the message building that follow may
        // change it.
        const int error = errno;
        // The message names the absolute path, so a relative name still shows which file failed.
        const std::string name = ExpandFileName(fileName);
        if (mode == fmCreate)
            throw EFCreateError(Format("Cannot create file \"%s\". %s", name.c_str(),
                                       SysErrorMessage(error).c_str()));
        throw EFOpenError(
            Format("Cannot open file \"%s\". %s", name.c_str(), SysErrorMessage(error).c_str()));
    }
    SetHandle(fd);
}

TFileStream::~TFileStream() {
    if (Handle() >= 0) ::close(Handle());
}

// ---- TMemoryStream ----

namespace {
constexpr int64_t kMapThreshold = 2 << 20;  // 2 MiB: huge-page size on x86-64
constexpr int64_t kHugePage = 2 << 20;

int64_t RoundUp(int64_t value, int64_t unit) {
    // Rounds value up to a whole multiple of unit. Example: 3 MiB with a 2 MiB unit gives 4 MiB.
    return (value + unit - 1) / unit * unit;
}

void* MapHuge(int64_t size) {
    // Map one huge page more than needed and trim, so the block starts on a 2 MiB boundary
    // and the kernel can back it with huge pages from the first byte.
    const size_t total = static_cast<size_t>(size + kHugePage);
    // Anonymous mappings arrive zero-filled, which keeps the memory stream's rule that bytes past
    // the size are zero.
    void* raw = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto base = reinterpret_cast<uintptr_t>(raw);
    // Rounds the base up to the next 2 MiB boundary, then unmaps the unused head and tail so
    // exactly size bytes remain at aligned. Example: base 0x7f0000100000, size 4 MiB: aligned is
    // 0x7f0000200000, and 1 MiB is freed before it and 1 MiB after.
    const uintptr_t aligned = (base + kHugePage - 1) & ~static_cast<uintptr_t>(kHugePage - 1);
    if (aligned > base) ::munmap(raw, aligned - base);
    const uintptr_t end = base + total;
    const uintptr_t wantedEnd = aligned + static_cast<uintptr_t>(size);
    if (end > wantedEnd) ::munmap(reinterpret_cast<void*>(wantedEnd), end - wantedEnd);
    ::madvise(reinterpret_cast<void*>(aligned), static_cast<size_t>(size), MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}
}  // namespace

TMemoryStream::~TMemoryStream() {
    Clear();
}

void TMemoryStream::Clear() {
    if (FMemory != nullptr) {
        // munmap needs the mapped length, which equals FCapacity: mapped capacities are whole huge
        // pages and MapHuge leaves exactly that many bytes mapped.
        if (FMapped)
            ::munmap(FMemory, static_cast<size_t>(FCapacity));
        else
            std::free(FMemory);
    }
    FMemory = nullptr;
    FMapped = false;
    FCapacity = 0;
    FSize = 0;
    FPosition = 0;
}

void TMemoryStream::SetCapacity(int64_t newCapacity) {
    // Capacity only grows; a request at or below it is ignored, so shrinking the size never
    // releases memory.
    if (newCapacity <= FCapacity) return;
    // At 2 MiB and above the block moves to, or stays in, a huge-page mapping with the capacity
    // rounded up to whole huge pages. Example: a request of 3,000,000 bytes becomes 4 MiB.
    if (newCapacity >= kMapThreshold) {
        newCapacity = RoundUp(newCapacity, kHugePage);
        if (FMapped) {
            // mremap may move the block; the grown tail of an anonymous mapping is zero-filled, so
            // the zero-past-size rule holds without a memset.
            void* moved = ::mremap(FMemory, static_cast<size_t>(FCapacity),
                                   static_cast<size_t>(newCapacity), MREMAP_MAYMOVE);
            if (moved == MAP_FAILED) throw EOutOfMemory();
            ::madvise(moved, static_cast<size_t>(newCapacity), MADV_HUGEPAGE);
            FMemory = static_cast<std::byte*>(moved);
        } else {
            void* block = MapHuge(newCapacity);
            if (block == nullptr) throw EOutOfMemory();
            // Only the FSize used bytes are copied, since the rest of the new mapping is already
            // zero; free of a null block, when the stream had none yet, does nothing.
            if (FSize > 0) std::memcpy(block, FMemory, static_cast<size_t>(FSize));
            std::free(FMemory);
            FMemory = static_cast<std::byte*>(block);
            FMapped = true;
        }
    } else {
        // A mapped block never reaches this branch, since its capacity is already at least the
        // threshold and capacity only grows. realloc keeps the old bytes but leaves the grown part
        // undefined, so it is cleared to keep bytes past FSize zero.
        void* block = std::realloc(FMemory, static_cast<size_t>(newCapacity));
        if (block == nullptr) throw EOutOfMemory();
        FMemory = static_cast<std::byte*>(block);
        std::memset(FMemory + FCapacity, 0, static_cast<size_t>(newCapacity - FCapacity));
    }
    FCapacity = newCapacity;
}

void TMemoryStream::Reserve(int64_t capacity) {
    SetCapacity(capacity);
}

void TMemoryStream::SetSize(int64_t newSize) {
    // Negative sizes are clamped to zero.
    if (newSize < 0) newSize = 0;
    if (newSize > FCapacity) SetCapacity(newSize);
    // Dropped bytes are zeroed so a later lengthening shows zeros again; the position is then
    // pulled back if it lay past the new end.
    if (newSize < FSize) std::memset(FMemory + newSize, 0, static_cast<size_t>(FSize - newSize));
    FSize = newSize;
    if (FPosition > FSize) FPosition = FSize;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // Reads stop at FSize; a position at or past the end, including one sought beyond it, returns
    // 0 rather than an error.
    if (count <= 0 || FPosition >= FSize) return 0;
    const int64_t n = std::min(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = FPosition + count;
    // Growth is at least half the current capacity, so a run of small writes causes few
    // reallocations. Example: capacity 1000, writing 10 bytes at position 995 grows to max(1005,
    // 1500) = 1500.
    if (end > FCapacity) SetCapacity(std::max(end, FCapacity + FCapacity / 2));
    std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    if (end > FSize) FSize = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = offset;
    if (origin == TSeekOrigin::soCurrent) target += FPosition;
    if (origin == TSeekOrigin::soEnd) target += FSize;
    // A negative target is refused with -1 and the position is left unchanged.
    if (target < 0) return -1;
    // A position beyond the end is allowed; a later write fills the gap with zero bytes.
    FPosition = target;
    return FPosition;
}

void TMemoryStream::SaveToStream(TStream& stream) const {
    // Nothing is written for an empty stream, whose block may be null.
    if (FSize > 0) stream.WriteBuffer(FMemory, FSize);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    // fmCreate empties an existing file; the file is closed when the local stream goes out of
    // scope, also when writing throws.
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    // The block is sized for the whole file first and the position reset, so the bytes load from
    // offset 0 and end at the new size.
    const int64_t size = file.Size();
    SetSize(size);
    FPosition = 0;
    file.ReadBuffer(FMemory, size);
}

}  // namespace rtl
