// Uploads of TacCustomHTTP: Upload, which builds a multipart/form-data body from form fields
// and files on the main thread and starts the transfer, and the upload's send step of the
// transfer job, which hands the prepared body over in blocks with progress reports.
#include <algorithm>
#include <limits>
#include <vector>

#include "acHTTP.h"
#include "acHTTPTransferJob.h"
#include "acMultipart.h"
#include "inet/WinInet.h"

namespace {

constexpr const char* kDefaultFileFieldName = "file";

// "name=value" (the value after the first "="); a line without "=" is a name with no value.
TacFormPart FieldPart(const String& Line) {
    TacFormPart part;
    const size_t equals = Line.find('=');
    part.Name = Line.substr(0, equals);
    if (equals != String::npos) part.Data = Line.substr(equals + 1);
    return part;
}

String StreamBytes(rtl::TMemoryStream& Stream) {
    const auto* memory = reinterpret_cast<const char*>(Stream.Memory());
    return memory == nullptr ? String() : String(memory, static_cast<size_t>(Stream.Size()));
}

}  // namespace

// ---- Preparing and starting an upload (main thread) ----

bool TacCustomHTTP::Upload(const rtl::TStrings& FormFields, const rtl::TStrings& Files,
                           bool ForceWait) {
    if (Busy.load(std::memory_order_acquire)) return false;
    // FileIndex is 16 bits wide.
    if (Files.Count() > std::numeric_limits<uint16_t>::max() + 1) return false;

    std::vector<TacFormPart> parts;
    try {
        for (int i = 0; i < FormFields.Count(); ++i) parts.push_back(FieldPart(FormFields[i]));
        for (int i = 0; i < Files.Count(); ++i) {
            const String& path = Files[i];
            rtl::TMemoryStream stream;
            if (!path.empty()) stream.LoadFromFile(path);
            TacFormPart part;
            part.IsFile = true;
            part.Name = kDefaultFileFieldName;
            part.FileName = path.empty() ? String() : rtl::ExtractFileName(path);
            if (OnUploadFieldRequest)
                OnUploadFieldRequest(this, static_cast<uint16_t>(i), &stream, part.Name,
                                     part.FileName);
            part.Data = StreamBytes(stream);
            parts.push_back(std::move(part));
        }
    } catch (...) {
        // A file that cannot be read or a raising handler: nothing is sent.
        return false;
    }

    const String boundary = ChooseFormBoundary(parts, RandomFormBoundary);
    String body = BuildFormBody(parts, boundary);
    parts.clear();
    if (body.size() > std::numeric_limits<uint32_t>::max()) return false;
    auto stream = std::make_unique<rtl::TMemoryStream>();
    stream->Write(body.data(), static_cast<int64_t>(body.size()));
    stream->SetPosition(0);
    body.clear();
    body.shrink_to_fit();

    // A handler above may have started a transfer: the claim decides.
    if (!ClaimTransfer(0, 0)) return false;
    // The upload state is set after the start's own clearing and before the worker runs.
    UploadMode = true;
    OutputStream = std::move(stream);
    OutputIsFile = false;
    UploadHeaders = FormContentTypeHeader(boundary);
    return ExecuteTransfer(ForceWait);
}

// ---- The upload's send step (worker) ----

void TacTransferJob::SendUpload() {
    auto* const body = dynamic_cast<rtl::TMemoryStream*>(H.OutputStream.get());
    if (body == nullptr) {
        // No prepared body (an earlier attempt's output took its place): nothing to send.
        H.Succeeded = false;
        return;
    }
    H.ExpectedSize = static_cast<uint32_t>(body->Size());

    inet::INTERNET_BUFFERSA buffers;
    buffers.lpcszHeader = H.UploadHeaders.c_str();
    buffers.dwHeadersLength = static_cast<inet::DWORD>(H.UploadHeaders.size());
    buffers.dwHeadersTotal = buffers.dwHeadersLength;
    buffers.dwBufferTotal = H.ExpectedSize;
    H.Succeeded =
        inet::HttpSendRequestExA(H.hRequest, &buffers, nullptr, inet::HSR_INITIATE, nullptr);
    if (!H.Succeeded) return;

    H.UploadPending = true;
    body->SetPosition(0);
    H.TransferredSize = 0;
    // The last block is followed by one write of 0 bytes, which ends the loop.
    for (;;) {
        if (H.CheckAbort()) return;
        const uint32_t block = std::min(FBufferSize, H.ExpectedSize - H.TransferredSize);
        const auto* data = reinterpret_cast<const char*>(body->Memory());
        inet::DWORD written = 0;
        if (!inet::InternetWriteFile(H.hRequest, data == nullptr ? "" : data + H.TransferredSize,
                                     block, written) ||
            written == 0)
            break;
        H.TransferredSize += written;
        if (H.OnUploadProgress) H.Synchronize([this] { H.DoUploadProgress(); });
    }

    // Credentials that arrived too late for this pass: the whole body goes out again. Any other
    // failure leaves the status to tell what happened.
    if (!inet::HttpEndRequestA(H.hRequest, nullptr, 0, nullptr) &&
        inet::GetLastError() == inet::ERROR_INTERNET_FORCE_RETRY)
        H.TryAgain = true;
}
