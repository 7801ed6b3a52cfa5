// TBZip2Decompressor: decompresses a bzip2 stream held in a memory stream through libbz2.
// Input is taken in chunks of at most 64 KiB; the progress report runs after every call of the
// library's decompressor.
#pragma once

#include <bzlib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "ChunkSource.h"
#include "OutputBuffer.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

// libbz2 reported an error; the message is "error <result code>".
class EBZDecompressionError : public rtl::Exception {
    using rtl::Exception::Exception;
};

class TBZip2Decompressor {
  public:
    // Source must outlive the decompressor.
    explicit TBZip2Decompressor(TChunkSource& Source);
    ~TBZip2Decompressor();
    TBZip2Decompressor(const TBZip2Decompressor&) = delete;
    TBZip2Decompressor& operator=(const TBZip2Decompressor&) = delete;

    // Called with the number of bytes produced so far after every decompressor call.
    std::function<void(int64_t Current)> OnProgress;

    // Produces output until Output's limit is reached, the input is used up or the stream
    // ends; returns the number of bytes produced. A limit of 0 returns 0 at once.
    int64_t Read(TOutputBuffer& Output);

  private:
    bool TakeChunk();

    TChunkSource& FSource;  // not owned
    std::unique_ptr<bz_stream> FStream;
};
