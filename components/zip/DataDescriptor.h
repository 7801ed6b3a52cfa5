// Finding the sizes and CRC-32 of an entry that keeps them in a data descriptor (general
// purpose flags bit 3) when the catalogue is rebuilt from the local headers, where no central
// record gives them. Deflate and bzip2 data are decompressed to the end of their stream, which
// gives the compressed size; other data (stored, encrypted) is searched for a descriptor whose
// signature and compressed size agree with its distance from the start of the data.
#pragma once

#include <cstdint>

class TArchiveView;

struct TDataDescriptor {
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    int64_t Next = 0;  // position right after the descriptor
};

// Measures the entry whose data begins at DataStart. False when the data or the descriptor
// cannot be found or they disagree.
bool MeasureDescribedEntry(TArchiveView& View, int64_t DataStart, uint16_t Method, uint16_t Flags,
                           TDataDescriptor& Result);
