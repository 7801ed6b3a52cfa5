// libFuzzer target: opens arbitrary bytes as an archive, reads the comment and the normalised
// names, extracts every entry into a memory stream and rewrites the comment. Errors the
// component raises by contract are expected; crashes, leaks, sanitizer reports and runaway
// memory are findings.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "KAZip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TKAZip zip(nullptr);
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->WriteBuffer(Data, static_cast<int64_t>(Size));
    stream->SetPosition(0);
    zip.AttachStream(std::move(stream));
    zip.Comment();
    zip.FileNames();
    rtl::TMemoryStream out;
    for (int i = 0; i < zip.Catalogue().Count(); ++i) {
        out.SetSize(0);
        try {
            zip.Catalogue().EntryAt(i).ExtractInto(out);
        } catch (const rtl::Exception&) {
        }
    }
    try {
        rtl::TStringList comment;
        comment.Add("fuzz");
        zip.SetComment(comment);
        zip.Comment();
    } catch (const rtl::Exception&) {
    }
    return 0;
}
