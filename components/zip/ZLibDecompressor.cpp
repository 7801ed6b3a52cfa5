// Inflate over zlib, fed from a memory stream in 64 KiB chunks.
#include "ZLibDecompressor.h"

#include <zlib.h>

#include <algorithm>

TZLibDecompressor::TZLibDecompressor(TChunkSource& Source)
    : FSource(Source), FStream(std::make_unique<z_stream_s>()) {
    *FStream = z_stream{};
    if (inflateInit(FStream.get()) != Z_OK) throw EZDecompressionError("Error");
    // The stream has no trailer and is never read to its end, so the Adler-32 check value
    // would be computed for nothing.
    inflateValidate(FStream.get(), 0);
}

TZLibDecompressor::~TZLibDecompressor() {
    inflateEnd(FStream.get());
}

bool TZLibDecompressor::TakeChunk() {
    const std::byte* data = nullptr;
    int64_t chunk = 0;
    if (!FSource.NextChunk(data, chunk)) return false;
    FStream->next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(data));
    FStream->avail_in = static_cast<uInt>(chunk);
    if (OnProgress) OnProgress(FStream->total_out);
    return true;
}

int64_t TZLibDecompressor::Read(TOutputBuffer& Output) {
    bool outputWasFull = false;  // the last call stopped for lack of room, not of input
    while (Output.Produced() < Output.Limit()) {
        if (FStream->avail_in == 0 && !TakeChunk() && !outputWasFull) break;
        std::byte* room = Output.Room();
        const int64_t roomSize = Output.RoomSize();
        FStream->next_out = reinterpret_cast<Bytef*>(room);
        FStream->avail_out = static_cast<uInt>(roomSize);
        const int result = inflate(FStream.get(), Z_NO_FLUSH);
        const int64_t produced = roomSize - FStream->avail_out;
        Output.Commit(produced);
        outputWasFull = FStream->avail_out == 0;
        if (result == Z_BUF_ERROR && produced == 0 && FStream->avail_in == 0) break;
        if (result < 0 || result == Z_NEED_DICT) throw EZDecompressionError("Error");
        if (result == Z_STREAM_END) break;
    }
    return Output.Produced();
}
