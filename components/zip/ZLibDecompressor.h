// TZLibDecompressor: inflates a zlib-format stream held in a memory stream (the archive
// reader's two-byte header in front of an entry's raw deflate data, no trailer). Input is taken
// in chunks of at most 64 KiB; the progress report runs right after each chunk is taken in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ChunkSource.h"
#include "OutputBuffer.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

struct z_stream_s;

// zlib reported an error; the message is "Error".
class EZDecompressionError : public rtl::Exception {
    using rtl::Exception::Exception;
};

class TZLibDecompressor {
  public:
    // Source must outlive the decompressor.
    explicit TZLibDecompressor(TChunkSource& Source);
    ~TZLibDecompressor();
    TZLibDecompressor(const TZLibDecompressor&) = delete;
    TZLibDecompressor& operator=(const TZLibDecompressor&) = delete;

    // Called with the number of bytes produced so far, right after a chunk is taken in.
    std::function<void(int64_t Current)> OnProgress;

    // Produces output until Output's limit is reached or the input is used up (or the stream
    // ends); returns the number of bytes produced. A limit of 0 returns 0 at once.
    int64_t Read(TOutputBuffer& Output);

  private:
    bool TakeChunk();

    TChunkSource& FSource;  // not owned
    std::unique_ptr<z_stream_s> FStream;
};
