// Buffered positional reads over the archive stream.
#include "ArchiveView.h"

#include <algorithm>
#include <cstring>

int64_t TArchiveView::Size() {
    // A negative stream size is stored as 0, which makes every ReadAt return 0.
    if (FSize < 0) FSize = std::max<int64_t>(FStream.Size(), 0);
    return FSize;
}

void TArchiveView::Invalidate() {
    FSize = -1;
    FBlockLength = 0;
}

void TArchiveView::Fill(int64_t Start) {
    if (FBlock.empty()) FBlock.resize(kBlockSize);
    FBlockStart = Start;
    FBlockLength = 0;
    // A failed seek leaves the block empty, so the ReadAt that called Fill delivers nothing.
    if (FStream.Seek(Start, rtl::TSeekOrigin::soBeginning) != Start) return;
    FBlockLength = std::max<int64_t>(FStream.Read(FBlock.data(), kBlockSize), 0);
}

int64_t TArchiveView::ReadAt(int64_t Position, void* Buffer, int64_t Count) {
    const int64_t size = Size();
    if (Position < 0 || Count <= 0 || Position >= size) return 0;
    // Count is cut at the end of the stream: reading 10 bytes at size - 4 copies 4.
    Count = std::min(Count, size - Position);
    auto* out = static_cast<std::byte*>(Buffer);
    // Large reads go straight to the caller's buffer.
    if (Count >= kDirectRead) {
        if (FStream.Seek(Position, rtl::TSeekOrigin::soBeginning) != Position) return 0;
        return std::max<int64_t>(FStream.Read(out, Count), 0);
    }
    const bool inBlock = Position >= FBlockStart && Position + Count <= FBlockStart + FBlockLength;
    if (!inBlock) {
        // Reading backwards (the end-record search) fills the block that ends at the read.
        const int64_t start =
            Position < FBlockStart ? std::max<int64_t>(0, Position + Count - kBlockSize) : Position;
        Fill(start);
    }
    const int64_t offset = Position - FBlockStart;
    // A short block (a read that returned fewer bytes) yields fewer bytes than asked, and none
    // when the position lies past it.
    const int64_t n = std::clamp<int64_t>(FBlockLength - offset, 0, Count);
    if (n > 0) std::memcpy(out, FBlock.data() + offset, static_cast<size_t>(n));
    return n;
}

uint32_t TArchiveView::ReadUInt32At(int64_t Position) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    // Bytes beyond the end stay zero, so a number read partly past the end keeps only its present
    // low bytes.
    ReadAt(Position, bytes, 4);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
