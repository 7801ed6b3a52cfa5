// TacCustomHTTP: construction and destruction, the settings objects, and the start, abort and
// wait-time-out operations that drive the worker thread. The transfer engine itself is in
// acHTTPTransfer.cpp.
#include "acHTTP.h"

#include "threads/Application.h"

// ---- Settings objects ----

void TacHTTPProxy::Assign(const rtl::TPersistent* Source) {
    if (Source == nullptr) {
        AccessType = atPreconfig;
        ProxyPort = kDefaultProxyPort;
        ProxyServer.clear();
        ProxyBypass = kDefaultProxyBypass;
        ProxyUsername.clear();
        ProxyPassword.clear();
    } else if (const auto* other = dynamic_cast<const TacHTTPProxy*>(Source)) {
        AccessType = other->AccessType;
        ProxyPort = other->ProxyPort;
        ProxyServer = other->ProxyServer;
        ProxyBypass = other->ProxyBypass;
        ProxyUsername = other->ProxyUsername;
        ProxyPassword = other->ProxyPassword;
    } else {
        rtl::TPersistent::Assign(Source);
    }
}

void TacHTTPRange::Assign(const rtl::TPersistent* Source) {
    if (Source == nullptr) {
        StartRange = 0;
        EndRange = 0;
    } else if (const auto* other = dynamic_cast<const TacHTTPRange*>(Source)) {
        StartRange = other->StartRange;
        EndRange = other->EndRange;
    } else {
        rtl::TPersistent::Assign(Source);
    }
}

void TacHTTPTimeouts::Assign(const rtl::TPersistent* Source) {
    if (Source == nullptr) {
        ConnectTimeout = 0;
        ReceiveTimeout = 0;
        SendTimeout = 0;
    } else if (const auto* other = dynamic_cast<const TacHTTPTimeouts*>(Source)) {
        ConnectTimeout = other->ConnectTimeout;
        ReceiveTimeout = other->ReceiveTimeout;
        SendTimeout = other->SendTimeout;
    } else {
        rtl::TPersistent::Assign(Source);
    }
}

void TacOutputFileAttributes::Assign(const rtl::TPersistent* Source) {
    if (Source == nullptr) {
        FComplete = TacFileAttributes{atrArchive};
        FIncomplete = TacFileAttributes{atrArchive, atrTemporary};
    } else if (const auto* other = dynamic_cast<const TacOutputFileAttributes*>(Source)) {
        FComplete = other->FComplete;
        FIncomplete = other->FIncomplete;
    } else {
        TacPersistent::Assign(Source);
    }
}

void TacOutputFileAttributes::SetComplete(TacFileAttributes Value) {
    if (Value == FComplete) return;
    FComplete = Value;
    Changed();
}

void TacOutputFileAttributes::SetIncomplete(TacFileAttributes Value) {
    if (Value == FIncomplete) return;
    FIncomplete = Value;
    Changed();
}

// ---- Construction and destruction ----

TacCustomHTTP::TacCustomHTTP(rtl::TComponent* AOwner) : TacLoginComponent(AOwner) {
    FOutputFileAttributes = std::make_unique<TacOutputFileAttributes>(this);
    FThread = std::make_unique<TacCustomThread>(this);
    TacEventThread& worker = FThread->Worker();
    worker.OnExecute = [this](rtl::TObject*) { TransferJob(); };
    worker.OnException = [this] { DoAnyError(); };
    worker.OnFinish = [this](rtl::TObject*) { FinishTransfer(); };
    FThread->OnWaitTimeoutExpired = [this](rtl::TObject* Sender, bool& TerminateThread) {
        HandleWaitTimeout(Sender, TerminateThread);
    };
    FAddHeaders = std::make_unique<rtl::TStringList>();
    FProxy = std::make_unique<TacHTTPProxy>();
    FRange = std::make_unique<TacHTTPRange>();
    FTimeouts = std::make_unique<TacHTTPTimeouts>();
}

TacCustomHTTP::~TacCustomHTTP() {
    // From here on every marshalled call is skipped.
    Destroying();
    // Park a running worker at its next blocking wait, so nothing reads the settings.
    FThread->Suspend();
    FTimeouts.reset();
    FRange.reset();
    FProxy.reset();
    FAddHeaders.reset();
    // Abandons the parked worker: it touches nothing of this component any more.
    FThread.reset();
    CloseHandles();
    ReleaseTransfer();
    FOutputFileAttributes.reset();
}

// ---- Settings that live in the thread component ----

TThreadPriority TacCustomHTTP::ThreadPriority() const {
    return FThread->Priority();
}
void TacCustomHTTP::SetThreadPriority(TThreadPriority Value) {
    FThread->SetPriority(Value);
}
bool TacCustomHTTP::WaitThread() const {
    return FThread->WaitThread;
}
void TacCustomHTTP::SetWaitThread(bool Value) {
    FThread->WaitThread = Value;
}
int TacCustomHTTP::WaitTimeout() const {
    return FThread->WaitTimeout;
}
void TacCustomHTTP::SetWaitTimeout(int Value) {
    FThread->WaitTimeout = Value;
}

// ---- Start, abort, wait ----

bool TacCustomHTTP::Start(bool ForceWait) {
    return StartRange(0, 0, ForceWait);
}

bool TacCustomHTTP::StartRange(uint32_t AStartRange, uint32_t AEndRange, bool ForceWait) {
    if (!ClaimTransfer(AStartRange, AEndRange)) return false;
    return ExecuteTransfer(ForceWait);
}

bool TacCustomHTTP::ClaimTransfer(uint32_t AStartRange, uint32_t AEndRange) {
    bool idle = false;
    if (!Busy.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return false;
    StartPos = AStartRange;
    EndPos = AEndRange;
    if (StartPos == 0 && EndPos == 0 && (FRange->StartRange != 0 || FRange->EndRange != 0)) {
        StartPos = FRange->StartRange;
        EndPos = FRange->EndRange;
    }
    if (EndPos != 0 && EndPos < StartPos) StartPos = 0;
    TransferRate = -1;
    UploadMode = false;
    return true;
}

bool TacCustomHTTP::ExecuteTransfer(bool ForceWait) {
    if (!ForceWait) return FThread->Execute();
    const bool saved = FThread->WaitThread;
    FThread->WaitThread = true;
    const bool result = FThread->Execute();
    FThread->WaitThread = saved;
    return result;
}

bool TacCustomHTTP::Executing() const {
    return FThread->Executing();
}

void TacCustomHTTP::Abort(bool ADeleteOutputFile, bool Immediately) {
    // A handler running on the worker cannot end its own thread at once.
    if (!threads::IsMainThread()) Immediately = false;
    // Nothing once the job has returned (the outcome is being delivered) or while an abort's
    // clean-up runs.
    if (!Executing() || FThread->JobReturned()) return;
    if (FAbortCleanupRunning.load(std::memory_order_acquire)) return;
    DeleteOutputFile.store(ADeleteOutputFile, std::memory_order_release);
    FThread->Terminate(Immediately);
    if (Immediately) AbortCleanup();
}

void TacCustomHTTP::AbortCleanup() {
    FAbortCleanupRunning.store(true, std::memory_order_release);
    CloseHandles();
    const bool wasFile = OutputIsFile;
    const bool onMain = threads::IsMainThread();
    // On the worker, Busy is cleared on the main thread right before OnAborted, so that no
    // Start slips in between.
    ReleaseTransfer(onMain);
    if (wasFile && DeleteOutputFile.load(std::memory_order_acquire))
        rtl::DeleteFile(OutputFileName);
    if (onMain) {
        if (!IsDestroying()) DoAborted();
        FAbortCleanupRunning.store(false, std::memory_order_release);
        return;
    }
    Synchronize([this] {
        Busy.store(false, std::memory_order_release);
        DoAborted();
        FAbortCleanupRunning.store(false, std::memory_order_release);
    });
}

bool TacCustomHTTP::CheckAbort() {
    if (!FThread->Terminated()) return false;
    AbortCleanup();
    // On the worker's own thread this ends the thread: it does not return.
    FThread->Terminate(true);
    return true;
}

void TacCustomHTTP::DoAnyError() {
    if (OnAnyError) OnAnyError(this);
}

void TacCustomHTTP::DoAborted() {
    if (OnAborted) OnAborted(this);
}

void TacCustomHTTP::HandleWaitTimeout(rtl::TObject*, bool& TerminateThread) {
    if (OnWaitTimeoutExpired) OnWaitTimeoutExpired(this, TerminateThread);
    if (!TerminateThread) return;
    // The worker is parked and abandoned before the transfer state is freed under it.
    FThread->Terminate(true);
    CloseHandles();
    ReleaseTransfer();
}

void TacCustomHTTP::Synchronize(const std::function<void()>& Call) {
    FThread->Synchronize(Call);
}
