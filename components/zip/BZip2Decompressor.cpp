// bzip2 decompression over libbz2, fed from a memory stream in 64 KiB chunks.
#include "BZip2Decompressor.h"

#include <algorithm>

#include "rtl/Exceptions.h"

TBZip2Decompressor::TBZip2Decompressor(TChunkSource& Source)
    : FSource(Source), FStream(std::make_unique<bz_stream>()) {
    *FStream = bz_stream{};
    // Verbosity 0 and the small-memory mode off; a failure is raised here, so a constructed object
    // always holds an initialised stream.
    const int result = BZ2_bzDecompressInit(FStream.get(), 0, 0);
    if (result != BZ_OK) throw EBZDecompressionError(rtl::Format("error %d", result));
}

TBZip2Decompressor::~TBZip2Decompressor() {
    BZ2_bzDecompressEnd(FStream.get());
}

bool TBZip2Decompressor::TakeChunk() {
    const std::byte* data = nullptr;
    int64_t chunk = 0;
    if (!FSource.NextChunk(data, chunk)) return false;
    // libbz2 declares next_in as non-const char*, hence the cast away from const.
    FStream->next_in = reinterpret_cast<char*>(const_cast<std::byte*>(data));
    FStream->avail_in = static_cast<unsigned>(chunk);
    return true;
}

int64_t TBZip2Decompressor::Read(TOutputBuffer& Output) {
    bool outputWasFull = false;  // the last call stopped for lack of room, not of input
    while (Output.Produced() < Output.Limit()) {
        // When the last call filled the output, libbz2 may still hold decoded bytes, so the loop
        // calls again even after the source is exhausted.
        if (FStream->avail_in == 0 && !TakeChunk() && !outputWasFull) break;
        std::byte* room = Output.Room();
        const int64_t roomSize = Output.RoomSize();
        FStream->next_out = reinterpret_cast<char*>(room);
        FStream->avail_out = static_cast<unsigned>(roomSize);
        const unsigned inBefore = FStream->avail_in;
        const int result = BZ2_bzDecompress(FStream.get());
        const int64_t produced = roomSize - FStream->avail_out;
        Output.Commit(produced);
        outputWasFull = FStream->avail_out == 0;
        if (OnProgress) OnProgress(Output.Produced());
        if (result < 0) throw EBZDecompressionError(rtl::Format("error %d", result));
        if (result == BZ_STREAM_END) break;
        // A call that consumed nothing, produced nothing and has no input left cannot progress, so
        // the loop stops instead of spinning.
        if (produced == 0 && FStream->avail_in == inBefore && FStream->avail_in == 0 &&
            !outputWasFull)
            break;
    }
    // This is Output's running total, not only what this call added.
    return Output.Produced();
}
