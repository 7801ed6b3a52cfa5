// Sizes and CRC-32 of entries written with a data descriptor, for the walk over local headers.
#include "DataDescriptor.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "ArchiveView.h"
#include "KAZip.h"

namespace {

// Both buffer sizes and the step of the signature search.
constexpr int64_t kChunk = 65536;
// A descriptor with 32-bit sizes holds at most this, so larger measured sizes make the entry fail
// instead of being truncated.
constexpr uint64_t kMaxSize = std::numeric_limits<uint32_t>::max();

// Compressed is the input bytes the decoder took up to the stream's end, and Uncompressed is the
// output bytes it produced.
struct TMeasured {
    uint64_t Compressed = 0;
    uint64_t Uncompressed = 0;
};

// Inflates the raw deflate data at DataStart to its end; false on an error or when the data
// runs out first.
bool MeasureDeflate(TArchiveView& View, int64_t DataStart, TMeasured& Result) {
    z_stream stream{};
    // Negative window bits select raw deflate without a zlib header. The guard runs inflateEnd on
    // every return that follows.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
    std::vector<unsigned char> input(kChunk), output(kChunk);
    int64_t position = DataStart;
    for (;;) {
        if (stream.avail_in == 0) {
            const int64_t n = View.ReadAt(position, input.data(), kChunk);
            // A read giving nothing before Z_STREAM_END means the archive ended inside the data.
            if (n <= 0) return false;
            position += n;
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(n);
        }
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        // At the stream's end, total_in excludes bytes read into the buffer past the end, so
        // DataStart + Compressed is where the descriptor must begin.
        if (result == Z_STREAM_END) break;
        if (result != Z_OK) return false;
        // Stops as soon as the output passes the 32-bit limit, without decoding the rest.
        if (stream.total_out > kMaxSize) return false;
    }
    Result.Compressed = stream.total_in;
    Result.Uncompressed = stream.total_out;
    return Result.Uncompressed <= kMaxSize && Result.Compressed <= kMaxSize;
}

// Decompresses the bzip2 data at DataStart to its end.
bool MeasureBZip2(TArchiveView& View, int64_t DataStart, TMeasured& Result) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&stream, BZ2_bzDecompressEnd);
    std::vector<char> input(kChunk), output(kChunk);
    int64_t position = DataStart;
    uint64_t consumed = 0, produced = 0;
    for (;;) {
        if (stream.avail_in == 0) {
            const int64_t n = View.ReadAt(position, input.data(), kChunk);
            if (n <= 0) return false;
            position += n;
            stream.next_in = input.data();
            stream.avail_in = static_cast<unsigned>(n);
        }
        // Consumed and produced are summed per call from how far avail_in and avail_out moved.
        const unsigned inBefore = stream.avail_in;
        stream.next_out = output.data();
        stream.avail_out = static_cast<unsigned>(output.size());
        const int result = BZ2_bzDecompress(&stream);
        consumed += inBefore - stream.avail_in;
        produced += output.size() - stream.avail_out;
        if (result == BZ_STREAM_END) break;
        if (result != BZ_OK || produced > kMaxSize) return false;
    }
    Result.Compressed = consumed;
    Result.Uncompressed = produced;
    return produced <= kMaxSize && consumed <= kMaxSize;
}

// Reads the descriptor at End (right after the data) in its four forms: with or without the
// signature, sizes of 4 or 8 bytes. The one whose sizes agree with Measured is taken; an
// Uncompressed size of -1 means "not known", in which case it must equal the compressed size
// (stored data).
bool ReadDescriptorAt(TArchiveView& View, int64_t End, const TMeasured& Measured,
                      bool KnowUncompressed, TDataDescriptor& Result) {
    // 24 bytes is the longest form: signature, CRC and two 8-byte sizes. Bytes a short read near
    // the archive's end does not fill stay zero, and forms that need them are skipped by the got
    // check.
    unsigned char bytes[24] = {};
    const int64_t got = View.ReadAt(End, bytes, sizeof bytes);
    auto u32 = [&](int at) {
        return static_cast<uint64_t>(bytes[at]) | static_cast<uint64_t>(bytes[at + 1]) << 8 |
               static_cast<uint64_t>(bytes[at + 2]) << 16 |
               static_cast<uint64_t>(bytes[at + 3]) << 24;
    };
    auto u64 = [&](int at) { return u32(at) | u32(at + 4) << 32; };
    const bool signature = u32(0) == kDataDescriptorSignature;
    // With a signature, the form after it (start 4) is tried first, then the form without one
    // (start 0). Without a signature, only start 0 is tried.
    for (const int start : {signature ? 4 : -1, 0}) {
        if (start < 0) continue;
        for (const bool wide : {false, true}) {
            // Examples: start 0 with 4-byte sizes needs 12 bytes, and start 4 with 8-byte sizes
            // needs 24.
            const int length = start + 4 + (wide ? 16 : 8);
            if (got < length) continue;
            const uint64_t compressed = wide ? u64(start + 4) : u32(start + 4);
            const uint64_t uncompressed = wide ? u64(start + 12) : u32(start + 8);
            if (compressed != Measured.Compressed) continue;
            if (KnowUncompressed ? uncompressed != Measured.Uncompressed
                                 : uncompressed != compressed)
                continue;
            Result.Crc32 = static_cast<uint32_t>(u32(start));
            Result.CompressedSize = static_cast<uint32_t>(compressed);
            Result.UncompressedSize = static_cast<uint32_t>(uncompressed);
            // Next lies just past the form that matched, where the walk continues.
            Result.Next = End + length;
            return true;
        }
    }
    return false;
}

// Stored (or undecodable) data: the first descriptor signature whose compressed size equals
// its distance from DataStart ends the data.
bool FindDescriptor(TArchiveView& View, int64_t DataStart, bool StoredPlain,
                    TDataDescriptor& Result) {
    const int64_t size = View.Size();
    // The last place a signature may start: it must leave 16 bytes for a signed descriptor and lie
    // no further than the 32-bit limit from DataStart.
    const int64_t last = std::min<int64_t>(size - 16, DataStart + static_cast<int64_t>(kMaxSize));
    // The 3 extra bytes let a signature that crosses a block boundary be seen. Each read of 65539
    // bytes checks every start from base to base + 65535, and the next block begins at base +
    // 65536.
    std::vector<unsigned char> block(kChunk + 3);
    for (int64_t base = DataStart; base <= last; base += kChunk) {
        const int64_t n = View.ReadAt(base, block.data(), kChunk + 3);
        for (int64_t i = 0; i + 3 < n && base + i <= last; ++i) {
            if (block[i] != 0x50 || block[i + 1] != 0x4B || block[i + 2] != 0x07 ||
                block[i + 3] != 0x08)
                continue;
            const int64_t end = base + i;
            TMeasured measured;
            // A candidate is only accepted when the compressed size it announces equals its
            // distance from DataStart.
            measured.Compressed = static_cast<uint64_t>(end - DataStart);
            // For plain stored data, ReadDescriptorAt also requires uncompressed to equal
            // compressed. A candidate that fails is passed over and the search goes on.
            if (ReadDescriptorAt(View, end, measured, false, Result) && StoredPlain) return true;
            if (!StoredPlain) {
                // Encrypted or unknown data: the uncompressed size cannot be checked.
                unsigned char d[16];
                // Only the signed form with 4-byte sizes is accepted here, and its uncompressed
                // size is taken as written.
                if (View.ReadAt(end, d, 16) == 16) {
                    auto at = [&](int k) {
                        return static_cast<uint32_t>(d[k]) | static_cast<uint32_t>(d[k + 1]) << 8 |
                               static_cast<uint32_t>(d[k + 2]) << 16 |
                               static_cast<uint32_t>(d[k + 3]) << 24;
                    };
                    if (at(8) == measured.Compressed) {
                        Result.Crc32 = at(4);
                        Result.CompressedSize = at(8);
                        Result.UncompressedSize = at(12);
                        Result.Next = end + 16;
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

}  // namespace

// Only unencrypted deflate (8) and bzip2 (12) are decoded to find where their data ends. Every
// other case goes to the signature search, and only unencrypted method 0 gets the stricter
// stored-size check there.
bool MeasureDescribedEntry(TArchiveView& View, int64_t DataStart, uint16_t Method, uint16_t Flags,
                           TDataDescriptor& Result) {
    const bool encrypted = (Flags & kFlagEncrypted) != 0;
    TMeasured measured;
    if (!encrypted && Method == 8) {
        if (!MeasureDeflate(View, DataStart, measured)) return false;
    } else if (!encrypted && Method == 12) {
        if (!MeasureBZip2(View, DataStart, measured)) return false;
    } else {
        return FindDescriptor(View, DataStart, !encrypted && Method == 0, Result);
    }
    // The descriptor must start right where the decoder stopped, and both measured sizes must
    // match it.
    return ReadDescriptorAt(View, DataStart + static_cast<int64_t>(measured.Compressed), measured,
                            true, Result);
}
