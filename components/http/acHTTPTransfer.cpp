// The transfer engine of TacCustomHTTP: the job on the worker thread, the body phase, the
// completion step and the clean-up of the transfer state.
//
// Placeholder: the transfer engine replaces the network parts of this file (TransferJob, the
// header queries, options, progress and the status routine). ReleaseTransfer, CloseHandles and
// FinishTransfer already follow the component's contract as far as no network is involved.
#include "acHTTP.h"

void TacCustomHTTP::TransferJob() {}  // replaced by the transfer engine

bool TacCustomHTTP::QueryHeader(uint32_t, String&) {
    return false;
}  // replaced by the engine
void TacCustomHTTP::SetStringOption(uint32_t, const String&) {}  // replaced by the engine
void TacCustomHTTP::SetIntegerOption(uint32_t, uint32_t) {}      // replaced by the engine

void TacCustomHTTP::AppendRangeHeader(String& Headers, uint32_t First, uint32_t Last) {
    Headers += "RANGE: bytes=" + std::to_string(First) + "-";
    if (Last != 0) Headers += std::to_string(Last);
    Headers += "\r\n";
}

bool TacCustomHTTP::AddRequestHeaders(bool) {
    return true;
}  // replaced by the engine
uint32_t TacCustomHTTP::ProbeEntitySize() {
    return 0;
}  // replaced by the engine
bool TacCustomHTTP::IsGlobalOffline() {
    return false;
}  // replaced by the engine

void TacCustomHTTP::DoHeaderInfo() {
    if (OnHeaderInfo)
        OnHeaderInfo(this, StatusCode, RawHeadersCRLF, ContentType, ContentLanguage,
                     ContentEncoding, static_cast<int>(ExpectedSize + StartPos), Location, Date,
                     LastModified, Expires, ETag, ContinueDownload);
}

void TacCustomHTTP::DoPasswordRequest() {
    if (OnPasswordRequest) OnPasswordRequest(this, ContentType, TryAgain);
}

void TacCustomHTTP::DoProxyAuthenticationRequest() {
    if (OnProxyAuthenticationRequest)
        OnProxyAuthenticationRequest(this, Proxy().ProxyUsername, Proxy().ProxyPassword, TryAgain);
}

void TacCustomHTTP::ComputeProgress() {}  // replaced by the engine

void TacCustomHTTP::DoProgress() {
    ComputeProgress();
    if (OnProgress)
        OnProgress(this, ContentType, static_cast<int>(ExpectedSize + StartPos),
                   static_cast<int>(TransferredSize + StartPos), ElapsedTime, EstimatedTimeLeft,
                   PercentsDone, TransferRate, OutputStream.get());
}

void TacCustomHTTP::DoUploadProgress() {
    ComputeProgress();
    if (OnUploadProgress)
        OnUploadProgress(this, static_cast<int>(ExpectedSize), static_cast<int>(TransferredSize),
                         ElapsedTime, EstimatedTimeLeft, PercentsDone, TransferRate);
}

void TacCustomHTTP::FinishTransfer() {
    // Whatever a handler raises, the transfer is released (Busy cleared) before it travels on.
    struct ReleaseOnUnwind {
        TacCustomHTTP& http;
        bool armed = true;
        ~ReleaseOnUnwind() {
            if (armed) http.ReleaseTransfer();
        }
    } guard{*this};
    CloseHandles();
    if (OutputStream) OutputStream->SetPosition(0);
    bool deleteFile = false;
    if (ContinueDownload) {
        if (Succeeded) {
            if (!OutputStream) {
                DoAnyError();
                if (OnOutputFileError) OnOutputFileError(this);
                return;  // the guard releases the transfer and clears Busy
            }
            if (OutputIsFile) {
                ReleaseTransfer(false);
                const TacOutputFileAttributes& attributes = OutputFileAttributes();
                if (attributes.Complete() != attributes.Incomplete())
                    ApplyFileAttributes(OutputFileName, attributes.Complete());
            }
            if (OnDone)
                OnDone(this, ContentType, static_cast<int>(TransferredSize + StartPos),
                       OutputStream.get());
        } else {
            if (StatusCode == 200 || StatusCode == 206) {
                if (OnConnLost)
                    OnConnLost(this, ContentType, static_cast<int>(ExpectedSize),
                               static_cast<int>(TransferredSize), OutputStream.get());
            } else if (StatusCode == -1) {
                if (UploadPending) {
                    if (OnUploadCGITimeoutFailed) OnUploadCGITimeoutFailed(this);
                } else if (OnHostUnreachable) {
                    OnHostUnreachable(this);
                }
            } else {
                if (OnHTTPError) OnHTTPError(this, StatusCode, OutputStream.get());
                deleteFile = OutputIsFile;
            }
            DoAnyError();
        }
    }
    guard.armed = false;
    ReleaseTransfer();
    if (deleteFile) rtl::DeleteFile(OutputFileName);
    if (!ContinueDownload && OnDoneInterrupted) OnDoneInterrupted(this);
}

void TacCustomHTTP::CloseHandles() {  // replaced by the engine: closing happens in inet
    hFile.reset();
    hRequest.reset();
    hConnect.reset();
    hSession.reset();
}

void TacCustomHTTP::ReleaseTransfer(bool ClearBusy) {
    ReadBuffer.clear();
    ReadBuffer.shrink_to_fit();
    if (OutputStream) {
        OutputStream.reset();
        if (OutputIsFile) {
            const TacFileAttributes incomplete = OutputFileAttributes().Incomplete();
            if (incomplete != TacFileAttributes{atrArchive})
                ApplyFileAttributes(OutputFileName, incomplete);
            OutputIsFile = false;
        }
    }
    if (ClearBusy) Busy.store(false, std::memory_order_release);
}

void TacCustomHTTP::ConnectionStatusCallback(int, const void*, uint32_t) {}  // replaced
