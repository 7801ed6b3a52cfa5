// TOutputBuffer: where a decompressor puts its output. The bytes go to the end of a memory
// stream, whose room is reserved step by step as output arrives (a first amount, then
// doubling up to the limit), so that a size claimed by a damaged record is never allocated
// before the data proves it. It keeps the CRC-32 of the bytes it received.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/Streams.h"

class TOutputBuffer {
  public:
    // Output goes to Stream from its current end; at most Limit bytes are taken; FirstReserve
    // is the room reserved before the first byte arrives.
    TOutputBuffer(rtl::TMemoryStream& Stream, int64_t Limit, int64_t FirstReserve);
    TOutputBuffer(const TOutputBuffer&) = delete;
    TOutputBuffer& operator=(const TOutputBuffer&) = delete;

    // Room for the next output, growing the stream's capacity when the room is used up;
    // RoomSize() is 0 once Limit bytes were produced.
    std::byte* Room();
    int64_t RoomSize() const;
    // Counts N bytes written at Room() as produced.
    void Commit(int64_t N);

    int64_t Produced() const { return FProduced; }
    int64_t Limit() const { return FLimit; }
    uint32_t Crc() const { return FCrc; }
    // Cuts the stream back to where it was before the first byte.
    void Rollback();

  private:
    rtl::TMemoryStream& FStream;  // not owned
    const int64_t FBase;
    const int64_t FLimit;
    const int64_t FFirstReserve;
    int64_t FProduced = 0;
    uint32_t FCrc = 0;
};
