// TacFileStream: the output file of a download, a handle stream over a file opened for reading
// and writing that keeps a hidden or read-only file's attributes across the open.
#pragma once

#include "rtl/StrUtils.h"
#include "rtl/Streams.h"

class TacFileStream : public rtl::THandleStream {
  public:
    // Opens FileName for reading and writing: emptied (or created) with CreateNew, else kept
    // (or created when missing). With KeepAttributes a hidden or read-only file is opened with
    // plain attributes, which are set back afterwards. Raises rtl::EFCreateError naming the
    // expanded file name and the system's text when the file cannot be opened.
    TacFileStream(const rtl::String& FileName, bool CreateNew, bool KeepAttributes);
    ~TacFileStream() override;
    TacFileStream(const TacFileStream&) = delete;
    TacFileStream& operator=(const TacFileStream&) = delete;
    std::string ClassName() const override { return "TacFileStream"; }
};
