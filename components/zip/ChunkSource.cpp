// Input chunks for the decompressors: from a memory stream, or from the archive directly.
#include "ChunkSource.h"

#include <algorithm>
#include <cstring>

#include "ArchiveView.h"

// The chunk points straight into the stream's memory, and its length is what remains after the
// position, capped at kChunkSize; with 150000 bytes left, the calls give 65536, 65536 and 18928
// bytes, and then false.
bool TMemoryChunks::NextChunk(const std::byte*& Data, int64_t& Length) {
    const int64_t position = FStream.Position();
    Length = std::min(kChunkSize, FStream.Size() - position);
    if (Length <= 0) return false;
    Data = FStream.Memory() + position;
    FStream.SetPosition(position + Length);
    return true;
}

TEntryInput::TEntryInput(TArchiveView& View, const unsigned char* Header, int HeaderLength,
                         int64_t DataStart, int64_t DataLength)
    : FView(View),
      FHeader(reinterpret_cast<const std::byte*>(Header),
              reinterpret_cast<const std::byte*>(Header) + HeaderLength),
      FDataStart(DataStart),
      FDataLength(DataLength) {}

// Chunks are cut at the same 64 KiB boundaries of header-plus-data that a memory stream holding
// both would give. With a two-byte header, the first chunk holds the header and the first 65534
// data bytes.
bool TEntryInput::NextChunk(const std::byte*& Data, int64_t& Length) {
    const int64_t total = Size();
    if (FOffset >= total) return false;
    const int64_t length = std::min(kChunkSize, total - FOffset);
    if (FChunk.empty()) FChunk.resize(kChunkSize);
    int64_t filled = 0;
    const auto headerSize = static_cast<int64_t>(FHeader.size());
    if (FOffset < headerSize) {
        filled = std::min(headerSize - FOffset, length);
        std::memcpy(FChunk.data(), FHeader.data() + FOffset, static_cast<size_t>(filled));
    }
    // After the header part is copied, FOffset + filled - headerSize is the position within the
    // data. On the first chunk, 0 + 2 - 2 gives data offset 0; on the second, 65536 + 0 - 2 gives
    // 65534.
    const int64_t dataOffset = FOffset + filled - headerSize;
    filled += FView.ReadAt(FDataStart + dataOffset, FChunk.data() + filled, length - filled);
    FOffset += length;
    // A short read still hands out the bytes that came; only a chunk with nothing filled ends the
    // input.
    if (filled <= 0) return false;
    Data = FChunk.data();
    Length = filled;
    return true;
}

// Continues where the chunks left off: the part of FOffset past the header is the data position,
// and Count is capped at the data still left, so no read goes beyond DataLength.
int64_t TEntryInput::ReadData(std::byte* Buffer, int64_t Count) {
    const int64_t dataOffset = std::max<int64_t>(FOffset - static_cast<int64_t>(FHeader.size()), 0);
    Count = std::min(Count, FDataLength - dataOffset);
    if (Count <= 0) return 0;
    const int64_t got = FView.ReadAt(FDataStart + dataOffset, Buffer, Count);
    FOffset += std::max<int64_t>(got, 0);
    return got;
}
