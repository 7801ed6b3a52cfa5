// Growing output room at the end of a memory stream, with the CRC-32 of what was written.
#include "OutputBuffer.h"

#include <zlib.h>

#include <algorithm>

namespace {
// Most bytes handed to a decompressor in one call (its counters are 32-bit).
constexpr int64_t kMaxRoom = int64_t{1} << 30;
}  // namespace

TOutputBuffer::TOutputBuffer(rtl::TMemoryStream& Stream, int64_t Limit, int64_t FirstReserve)
    : FStream(Stream),
      FBase(Stream.Size()),
      FLimit(std::max<int64_t>(Limit, 0)),
      FFirstReserve(std::clamp<int64_t>(FirstReserve, 1, std::max<int64_t>(FLimit, 1))) {}

int64_t TOutputBuffer::RoomSize() const {
    const int64_t free = FStream.Capacity() - (FBase + FProduced);
    return std::clamp<int64_t>(std::min(free, FLimit - FProduced), 0, kMaxRoom);
}

std::byte* TOutputBuffer::Room() {
    if (FProduced < FLimit && FStream.Capacity() <= FBase + FProduced) {
        const int64_t want = std::min(FLimit, std::max(FProduced * 2, FFirstReserve));
        FStream.Reserve(FBase + want);
    }
    return FStream.Memory() + FBase + FProduced;
}

void TOutputBuffer::Commit(int64_t N) {
    if (N <= 0) return;
    const std::byte* start = FStream.Memory() + FBase + FProduced;
    FCrc = static_cast<uint32_t>(
        crc32_z(FCrc, reinterpret_cast<const Bytef*>(start), static_cast<z_size_t>(N)));
    FProduced += N;
    FStream.SetSize(FBase + FProduced);
}

void TOutputBuffer::Rollback() {
    FStream.SetSize(FBase);
    FProduced = 0;
    FCrc = 0;
}
