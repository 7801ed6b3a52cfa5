// Where the decompressors take their input from, in chunks of at most 64 KiB: a memory stream
// (TMemoryChunks), or an entry's data read straight from the archive behind the optional
// two-byte stream header (TEntryInput), which hands out the very same chunks as a memory
// stream holding header and data would, without first copying the whole entry into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rtl/Streams.h"

class TArchiveView;

class TChunkSource {
  public:
    static constexpr int64_t kChunkSize = 65536;
    virtual ~TChunkSource() = default;
    // The next chunk; false when the input is used up.
    virtual bool NextChunk(const std::byte*& Data, int64_t& Length) = 0;
};

// Chunks of a memory stream from its position on; the position moves past each chunk.
class TMemoryChunks : public TChunkSource {
  public:
    explicit TMemoryChunks(rtl::TMemoryStream& Stream) : FStream(Stream) {}
    bool NextChunk(const std::byte*& Data, int64_t& Length) override;

  private:
    rtl::TMemoryStream& FStream;  // not owned
};

// An entry's input: Header (0 or 2 bytes) followed by DataLength bytes at DataStart.
class TEntryInput : public TChunkSource {
  public:
    TEntryInput(TArchiveView& View, const unsigned char* Header, int HeaderLength,
                int64_t DataStart, int64_t DataLength);
    int64_t Size() const { return static_cast<int64_t>(FHeader.size()) + FDataLength; }
    bool NextChunk(const std::byte*& Data, int64_t& Length) override;
    // Reads the next Count bytes of data (after the header) into Buffer; returns how many came.
    int64_t ReadData(std::byte* Buffer, int64_t Count);

  private:
    TArchiveView& FView;  // not owned
    std::vector<std::byte> FHeader;
    std::vector<std::byte> FChunk;
    int64_t FDataStart;
    int64_t FDataLength;
    int64_t FOffset = 0;  // bytes of header and data handed out so far
};
