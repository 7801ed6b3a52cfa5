// TArchiveView: buffered positional reads over the archive stream, so that reading a
// catalogue of many small records or many small entries costs one system call per block
// rather than one per field. Reads never fail: they deliver the bytes present.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"

class TArchiveView {
  public:
    explicit TArchiveView(rtl::TStream& Stream) : FStream(Stream) {}
    TArchiveView(const TArchiveView&) = delete;
    TArchiveView& operator=(const TArchiveView&) = delete;

    rtl::TStream& Stream() const { return FStream; }
    // Size of the stream, read once until Invalidate.
    int64_t Size();
    // Copies up to Count bytes at Position into Buffer and returns how many were there; a
    // negative position or one at or beyond the end gives 0.
    int64_t ReadAt(int64_t Position, void* Buffer, int64_t Count);
    // Little-endian 32-bit number at Position, 0 for bytes beyond the end.
    uint32_t ReadUInt32At(int64_t Position);
    // Forgets the buffered bytes and the size, after the stream was written.
    void Invalidate();

  private:
    static constexpr int64_t kBlockSize = int64_t{64} * 1024;
    // Reads of this size and more go straight to the caller's buffer.
    static constexpr int64_t kDirectRead = int64_t{16} * 1024;
    void Fill(int64_t Start);

    rtl::TStream& FStream;  // not owned
    int64_t FSize = -1;
    std::vector<std::byte> FBlock;
    int64_t FBlockStart = 0;
    int64_t FBlockLength = 0;
};
