// The second half of a transfer: the body phase on the worker thread (output choice, resume
// check, the read loop with its progress reports), the progress figures, and on the main thread
// the completion step that turns the state left by the job into the outcome events, with the
// clean-up steps that close the handles and release the transfer.
#include <cmath>
#include <cstring>

#include "acFileStream.h"
#include "acHTTP.h"
#include "acHTTPTransferJob.h"
#include "inet/WinInet.h"
#include "threads/Worker.h"

// ---- Body phase (worker) ----

TacTransferJob::Next TacTransferJob::BodyPhase() {
    const Next next = ChooseOutput();
    if (next != Next::Continue) return next;
    return ReadBody();
}

TacTransferJob::Next TacTransferJob::ChooseOutput() {
    H.CheckAbort();
    const bool entity = H.StatusCode == 200 || H.StatusCode == 206;
    if (!entity || H.OutputFileName.empty()) {
        auto memory = std::make_unique<rtl::TMemoryStream>();
        // Sized once for a declared length, so the stream does not grow block by block.
        if (H.Succeeded) {
            memory->SetSize(H.ExpectedSize);
            memory->SetPosition(0);
        }
        H.OutputStream = std::move(memory);
        return Next::Continue;
    }
    try {
        H.OutputStream = std::make_unique<TacFileStream>(H.OutputFileName, H.StartPos == 0, true);
    } catch (const std::exception&) {
        // With a declared length nothing is read (the outcome reports the output file);
        // without one the body goes to memory.
        if (H.Succeeded) return Next::End;
        H.OutputStream = std::make_unique<rtl::TMemoryStream>();
        return Next::Continue;
    }
    if (H.StartPos != 0 && H.OutputStream->Seek(H.StartPos, rtl::TSeekOrigin::soBeginning) !=
                               static_cast<int64_t>(H.StartPos)) {
        H.StatusCode = -1;
        H.StartPos = 0;
        H.EndPos = 0;
    }
    H.OutputIsFile = true;
    if (H.StatusCode == -1) {
        // Fetched again from byte 0; the next attempt releases this stream.
        PrepareRestart();
        return Next::Restart;
    }
    const TacFileAttributes incomplete = H.OutputFileAttributes().Incomplete();
    if (incomplete != TacFileAttributes{atrArchive})
        ApplyFileAttributes(H.OutputFileName, incomplete);
    return Next::Continue;
}

namespace {

enum class ReadResult { Data, End, Failed };

}  // namespace

TacTransferJob::Next TacTransferJob::ReadBody() {
    H.VerifyPending = H.StartPos != 0 && H.OutputIsFile;
    H.TransferredSize = 0;
    H.ReadBuffer.resize(FBufferSize);
    uint8_t* const buffer = H.ReadBuffer.data();

    // A local file is read into a block of the job's own, outside the job lock, so that an
    // immediate abort never waits for a read and never frees the block under it.
    std::vector<uint8_t> localBlock(FIsLocalFile ? FBufferSize : 0);
    const auto readBlock = [&](uint32_t& count) {
        count = 0;
        if (!FIsLocalFile) {
            inet::DWORD read = 0;
            if (!inet::InternetReadFile(H.hRequest, buffer, FBufferSize, read))
                return ReadResult::Failed;
            count = read;
            return count == 0 ? ReadResult::End : ReadResult::Data;
        }
        const std::shared_ptr<inet::LocalFile> file = H.hFile;
        if (!file) return ReadResult::Failed;
        threads::BlockingSection wait({});
        const int64_t read = file->Read(localBlock.data(), FBufferSize);
        wait.Leave();
        if (read < 0) return ReadResult::Failed;
        count = static_cast<uint32_t>(read);
        std::memcpy(buffer, localBlock.data(), count);
        return count == 0 ? ReadResult::End : ReadResult::Data;
    };
    // The resume check: the block received must equal what the file holds at its position.
    const auto verifyBlock = [&](uint32_t count) {
        std::vector<uint8_t> stored(FBufferSize);
        return H.OutputStream->Read(stored.data(), count) == count &&
               std::memcmp(stored.data(), buffer, count) == 0;
    };

    ReadResult last = ReadResult::End;
    bool writeFailed = false;
    for (;;) {
        if (H.CheckAbort()) break;
        uint32_t count = 0;
        last = readBlock(count);
        if (last != ReadResult::Data) break;
        H.TransferredSize += count;
        if (H.VerifyPending) {
            if (!verifyBlock(count)) break;
            H.VerifyPending = false;
            continue;
        }
        if (H.OutputStream->Write(buffer, count) != count) {
            writeFailed = true;
            break;
        }
        if (H.OnProgress) H.Synchronize([this] { H.DoProgress(); });
    }
    H.ReadBuffer.clear();
    H.ReadBuffer.shrink_to_fit();

    if (H.VerifyPending) {
        // The file does not hold what the server sends from StartPos: fetch it all again.
        PrepareRestart();
        return Next::Restart;
    }
    if (writeFailed) {
        // The output could not take the data (a full disk): reported as an output file error.
        ReleaseOutputStream();
        H.Succeeded = true;
        return Next::End;
    }
    H.Succeeded = H.StatusCode == 200 || H.StatusCode == 206;
    if (H.Succeeded && H.ExpectedSize != 0 && H.OutputStream)
        H.Succeeded = H.ExpectedSize == H.TransferredSize;
    // A body whose read failed is incomplete, also when no length was declared.
    if (last == ReadResult::Failed) H.Succeeded = false;
    return Next::End;
}

// ---- Progress ----

void TacCustomHTTP::ComputeProgress() {
    const uint32_t total = ExpectedSize + StartPos;
    const uint32_t done = TransferredSize + StartPos;
    if (total == 0) {
        PercentsDone = 0;
    } else {
        const long double percent =
            std::nearbyint(static_cast<long double>(done) * 100 / static_cast<long double>(total));
        PercentsDone = static_cast<uint8_t>(static_cast<uint64_t>(percent) & 0xFF);
    }
    ElapsedTime = static_cast<int>((rtl::GetTickCount() - StartTick) / 1000);
    if (TransferredSize > 0) {
        const long double estimate =
            std::nearbyint(static_cast<long double>(ExpectedSize) / TransferredSize * ElapsedTime);
        EstimatedTimeLeft = static_cast<int32_t>(static_cast<int64_t>(estimate)) - ElapsedTime;
    }
    TransferRate = static_cast<float>(TransferredSize) / 1024;
    if (ElapsedTime != 0) TransferRate /= static_cast<float>(ElapsedTime);
}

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

// ---- Completion (main thread) ----

void TacCustomHTTP::FinishTransfer() {
    CloseHandles();
    if (OutputStream) OutputStream->SetPosition(0);
    bool deleteFile = false;
    const auto raiseOutcome = [this, &deleteFile] {
        if (!ContinueDownload) return;
        if (Succeeded) {
            if (!OutputStream) {
                DoAnyError();
                if (OnOutputFileError) OnOutputFileError(this);
                return;
            }
            if (OutputIsFile) {
                // The file is closed (Busy stays set until the end of the completion).
                ReleaseTransfer(false);
                const TacOutputFileAttributes& attributes = OutputFileAttributes();
                if (attributes.Complete() != attributes.Incomplete())
                    ApplyFileAttributes(OutputFileName, attributes.Complete());
            }
            if (OnDone)
                OnDone(this, ContentType, static_cast<int>(TransferredSize + StartPos),
                       OutputStream.get());
            return;
        }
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
            deleteFile = OutputIsFile;
            if (OnHTTPError) OnHTTPError(this, StatusCode, OutputStream.get());
        }
        DoAnyError();
    };
    try {
        raiseOutcome();
    } catch (...) {
        // A raising handler is reported as OnAnyError by the worker; the transfer is still
        // released (Busy cleared) and the file of an HTTP error still deleted.
        ReleaseTransfer();
        if (deleteFile) rtl::DeleteFile(OutputFileName);
        throw;
    }
    ReleaseTransfer();
    if (deleteFile) rtl::DeleteFile(OutputFileName);
    if (!ContinueDownload && OnDoneInterrupted) OnDoneInterrupted(this);
}

void TacCustomHTTP::CloseHandles() {
    if (hFile) {
        hFile->Close();
        hFile.reset();
    }
    if (hRequest) {
        inet::InternetCloseHandle(hRequest);
        hRequest.reset();
    }
    if (hConnect) {
        inet::InternetCloseHandle(hConnect);
        hConnect.reset();
    }
    if (hSession) {
        inet::InternetCloseHandle(hSession);
        hSession.reset();
    }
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
