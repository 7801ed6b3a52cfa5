// The HTTP download component: TacCustomHTTP (settings, transfer state, worker thread and the
// transfer engine) and TacHTTP (the published form), with its settings objects TacHTTPProxy,
// TacHTTPRange, TacHTTPTimeouts and TacOutputFileAttributes, its enumerations, option sets and
// event types.
//
// Threads: every event runs on the main thread (the worker waits inside Synchronize until the
// handler has returned) except OnBeforeSendRequest, OnRedirected and OnConnectionStatus, which
// run on the worker. The settings are plain fields, changed only while no transfer runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "acClasses.h"
#include "acThread.h"
#include "acUtils.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

namespace inet {
class Session;
class Connection;
class Request;
class LocalFile;
}  // namespace inet

enum TacHTTPRequestMethod : uint8_t { rmAutoDetect, rmGET, rmPOST };

enum TacHTTPAccessType : uint8_t { atPreconfig, atDirect, atUseProxy };

enum TacInternetOption : uint8_t {
    ioIgnoreCertificateInvalid,
    ioIgnoreCertificateDateInvalid,
    ioIgnoreUnknownCertificateAuthority,
    ioIgnoreRedirectToHTTP,
    ioIgnoreRedirectToHTTPS,
    ioKeepConnection,
    ioNoAuthentication,
    ioNoAutoRedirect,
    ioNoCookies,
};
using TacInternetOptions = rtl::TSet<TacInternetOption, uint16_t>;

enum TacCacheOption : uint8_t {
    coAlwaysReload,
    coReloadIfNoExpireInformation,
    coReloadUpdatedObjects,
    coPragmaNoCache,
    coNoCacheWrite,
    coCreateTempFilesIfCantCache,
    coUseCacheIfNetFail,
};
using TacCacheOptions = rtl::TSet<TacCacheOption, uint8_t>;

// 255..2147483647; the component stores whatever it is given.
using TacBufferSize = int32_t;

// Defaults.
inline constexpr const char* kDefaultAcceptTypes = "text/html, */*";
inline constexpr const char* kDefaultAgent = "Brivo acHTTP download component";
inline constexpr TacBufferSize kDefaultTransferBufferSize = 4096;
inline constexpr uint8_t kDefaultCacheOptions = 38;
inline constexpr uint16_t kDefaultInternetOptions = 32;
inline constexpr int kDefaultProxyPort = 8080;
inline constexpr const char* kDefaultProxyBypass = "127.0.0.1;";

// Events. Reference parameters are the ones a handler may change.
using TacHTTPBeforeSendRequest = std::function<void(rtl::TObject* Sender, inet::Request* hRequest)>;
using TacHTTPHeaderInfoEvent = std::function<void(
    rtl::TObject* Sender, int ErrorCode, const String& RawHeadersCRLF, const String& ContentType,
    const String& ContentLanguage, const String& ContentEncoding, int ContentLength,
    const String& Location, TDateTime Date, TDateTime LastModified, TDateTime Expires,
    const String& ETag, bool& ContinueDownload)>;
using TacHTTPDoneEvent = std::function<void(rtl::TObject* Sender, const String& ContentType,
                                            int FileSize, rtl::TStream* Stream)>;
using TacHTTPProgressEvent = std::function<void(
    rtl::TObject* Sender, const String& ContentType, int DataSize, int BytesRead, int ElapsedTime,
    int EstimatedTimeLeft, uint8_t PercentsDone, float TransferRate, rtl::TStream* Stream)>;
using TacHTTPRedirected = std::function<void(rtl::TObject* Sender, const String& NewURL)>;
using TacHTTPUploadProgressEvent =
    std::function<void(rtl::TObject* Sender, int DataSize, int BytesTransferred, int ElapsedTime,
                       int EstimatedTimeLeft, uint8_t PercentsDone, float TransferRate)>;
using TacHTTPUploadFieldRequest =
    std::function<void(rtl::TObject* Sender, uint16_t FileIndex, rtl::TMemoryStream* UploadStream,
                       String& FieldName, String& FileName)>;
using TacHTTPConnLostEvent = std::function<void(rtl::TObject* Sender, const String& ContentType,
                                                int FileSize, int BytesRead, rtl::TStream* Stream)>;
using TacHTTPErrorEvent =
    std::function<void(rtl::TObject* Sender, int ErrorCode, rtl::TStream* Stream)>;
using TacHTTPPasswordRequestEvent =
    std::function<void(rtl::TObject* Sender, const String& Realm, bool& TryAgain)>;
using TacHTTPProxyAuthenticationEvent = std::function<void(
    rtl::TObject* Sender, String& ProxyUsername, String& ProxyPassword, bool& TryAgain)>;
using TacHTTPConnectionStatusEvent =
    std::function<void(rtl::TObject* Sender, int InternetStatus, const String& StatusText)>;

// How the network is reached.
class TacHTTPProxy : public rtl::TPersistent {
  public:
    std::string ClassName() const override { return "TacHTTPProxy"; }
    // nil resets to the defaults, a TacHTTPProxy is copied, anything else goes to TPersistent.
    void Assign(const rtl::TPersistent* Source) override;

    TacHTTPAccessType AccessType = atPreconfig;
    int ProxyPort = kDefaultProxyPort;
    String ProxyServer;
    String ProxyBypass = kDefaultProxyBypass;
    String ProxyUsername;
    String ProxyPassword;
};

// Byte range fetched when a transfer starts without an explicit one.
class TacHTTPRange : public rtl::TPersistent {
  public:
    std::string ClassName() const override { return "TacHTTPRange"; }
    void Assign(const rtl::TPersistent* Source) override;

    uint32_t StartRange = 0;
    uint32_t EndRange = 0;  // 0 = to the end
};

// Time-outs of each request in milliseconds; 0 leaves the platform's own.
class TacHTTPTimeouts : public rtl::TPersistent {
  public:
    std::string ClassName() const override { return "TacHTTPTimeouts"; }
    void Assign(const rtl::TPersistent* Source) override;

    uint32_t ConnectTimeout = 0;
    uint32_t ReceiveTimeout = 0;
    uint32_t SendTimeout = 0;
};

// Attributes of the output file while incomplete and when complete.
class TacOutputFileAttributes : public TacPersistent {
  public:
    explicit TacOutputFileAttributes(rtl::TComponent* AComponent) : TacPersistent(AComponent) {}
    std::string ClassName() const override { return "TacOutputFileAttributes"; }
    // Copies the two sets directly (without Changed) from an object of the same class.
    void Assign(const rtl::TPersistent* Source) override;

    TacFileAttributes Complete() const { return FComplete; }
    TacFileAttributes Incomplete() const { return FIncomplete; }
    // Store a different value and call Changed; the present value does nothing.
    void SetComplete(TacFileAttributes Value);
    void SetIncomplete(TacFileAttributes Value);

  protected:
    // Change hook; does nothing here.
    virtual void Changed() {}

  private:
    TacFileAttributes FComplete{atrArchive};
    TacFileAttributes FIncomplete{atrArchive, atrTemporary};
};

class TacCustomHTTP : public TacLoginComponent {
  public:
    explicit TacCustomHTTP(rtl::TComponent* AOwner);
    ~TacCustomHTTP() override;
    std::string ClassName() const override { return "TacCustomHTTP"; }

    // Start and control (main thread).
    bool Start(bool ForceWait);
    bool StartRange(uint32_t StartRange, uint32_t EndRange, bool ForceWait);
    void Abort(bool DeleteOutputFile, bool Immediately);
    bool Executing() const;
    bool IsBusy() const { return Busy.load(std::memory_order_acquire); }
    // Sends a form as a multipart/form-data POST: FormFields holds "name=value" lines (the value
    // after the first "="), Files one path per file ("" = the OnUploadFieldRequest handler gives
    // the bytes). For each file OnUploadFieldRequest may change its field name (default
    // "file"), its file name (default: the path's last part) and its bytes. Starts like Start,
    // then sends the body in blocks with OnUploadProgress. False when refused (Busy), when a file
    // cannot be read or a handler raises (nothing is started then), or when a blocking wait ended
    // by time-out with the worker stopped.
    bool Upload(const rtl::TStrings& FormFields, const rtl::TStrings& Files, bool ForceWait);

    // Settings.
    String AcceptTypes = kDefaultAcceptTypes;
    String Agent = kDefaultAgent;
    String URL;
    TacCacheOptions CacheOptions = TacCacheOptions::FromBits(kDefaultCacheOptions);
    TacInternetOptions InternetOptions = TacInternetOptions::FromBits(kDefaultInternetOptions);
    String OutputFileName;
    String POSTData;
    String Referer;
    TacHTTPRequestMethod RequestMethod = rmAutoDetect;
    bool ShowGoOnlineMessage = false;
    TacBufferSize TransferBufferSize = kDefaultTransferBufferSize;
    bool WorkOffline = false;

    rtl::TStrings& AddHeaders() { return *FAddHeaders; }
    const rtl::TStrings& AddHeaders() const { return *FAddHeaders; }
    void SetAddHeaders(const rtl::TStrings& Value) { FAddHeaders->Assign(&Value); }
    TacHTTPProxy& Proxy() { return *FProxy; }
    const TacHTTPProxy& Proxy() const { return *FProxy; }
    TacHTTPRange& Range() { return *FRange; }
    const TacHTTPRange& Range() const { return *FRange; }
    TacHTTPTimeouts& Timeouts() { return *FTimeouts; }
    const TacHTTPTimeouts& Timeouts() const { return *FTimeouts; }
    TacOutputFileAttributes& OutputFileAttributes() { return *FOutputFileAttributes; }
    const TacOutputFileAttributes& OutputFileAttributes() const { return *FOutputFileAttributes; }

    // Straight through to the worker-thread component.
    TThreadPriority ThreadPriority() const;
    void SetThreadPriority(TThreadPriority Value);
    bool WaitThread() const;
    void SetWaitThread(bool Value);
    int WaitTimeout() const;
    void SetWaitTimeout(int Value);

    // The worker-thread component (its worker's OnExecute is the transfer job).
    TacCustomThread& ThreadComponent() { return *FThread; }

    // Events.
    TacHTTPBeforeSendRequest OnBeforeSendRequest;  // on the worker
    TacHTTPHeaderInfoEvent OnHeaderInfo;
    TacHTTPDoneEvent OnDone;
    TNotifyEvent OnDoneInterrupted;
    TNotifyEvent OnOutputFileError;
    TacHTTPProgressEvent OnProgress;
    TacHTTPRedirected OnRedirected;  // on the worker
    TacHTTPUploadProgressEvent OnUploadProgress;
    TacHTTPUploadFieldRequest OnUploadFieldRequest;
    TNotifyEvent OnUploadCGITimeoutFailed;
    TNotifyEvent OnAnyError;
    TNotifyEvent OnAborted;
    TacHTTPConnLostEvent OnConnLost;
    TacHTTPErrorEvent OnHTTPError;
    TNotifyEvent OnHostUnreachable;
    TacHTTPPasswordRequestEvent OnPasswordRequest;
    TacHTTPProxyAuthenticationEvent OnProxyAuthenticationRequest;
    TacThreadWaitTimeoutExpired OnWaitTimeoutExpired;
    TacHTTPConnectionStatusEvent OnConnectionStatus;  // on the worker; set from code only

  protected:
    // Transfer state. Touched by the worker while the job runs, by the main thread only while
    // the worker waits in Synchronize, after the job has returned, or after the worker was
    // parked and abandoned.
    int StatusCode = -1;
    uint32_t StartPos = 0;
    uint32_t EndPos = 0;
    uint32_t ExpectedSize = 0;
    uint32_t TransferredSize = 0;
    uint32_t StartTick = 0;
    bool Succeeded = false;
    bool TryAgain = false;
    bool ContinueDownload = true;
    bool UploadMode = false;
    bool UploadPending = false;
    String UploadHeaders;
    std::unique_ptr<rtl::TStream> OutputStream;
    bool OutputIsFile = false;
    std::vector<uint8_t> ReadBuffer;  // empty = not allocated
    std::shared_ptr<inet::Session> hSession;
    std::shared_ptr<inet::Connection> hConnect;
    std::shared_ptr<inet::Request> hRequest;
    std::shared_ptr<inet::LocalFile> hFile;
    String ContentType;
    String RawHeadersCRLF;
    String ContentLanguage;
    String ContentEncoding;
    String Location;
    String ETag;
    TDateTime Date = 0;
    TDateTime LastModified = 0;
    TDateTime Expires = 0;
    bool VerifyPending = false;
    uint8_t PercentsDone = 0;
    int ElapsedTime = 0;
    int EstimatedTimeLeft = 0;
    float TransferRate = -1;
    std::atomic<bool> Busy{false};
    std::atomic<bool> DeleteOutputFile{false};  // the choice of the last Abort

    // Worker thread and abort.
    void AbortCleanup();
    // The check point: True when a stop was requested; then the clean-up has run and the
    // worker ends (this call does not return on the worker's own thread).
    bool CheckAbort();
    void DoAnyError();
    void DoAborted();
    void HandleWaitTimeout(rtl::TObject* Sender, bool& TerminateThread);
    // Runs Call on the main thread and waits for it (skipped while the component is destroyed).
    void Synchronize(const std::function<void()>& Call);

    // The transfer engine (worker thread unless said otherwise).
    void TransferJob();
    bool RangeActive() const { return StartPos != 0 || EndPos != 0; }
    // One response header of hRequest (index 0) into Value; False when absent or too long.
    bool QueryHeader(uint32_t InfoLevel, String& Value);
    void SetStringOption(uint32_t Option, const String& Value);
    void SetIntegerOption(uint32_t Option, uint32_t Value);
    void AppendRangeHeader(String& Headers, uint32_t First, uint32_t Last);
    bool AddRequestHeaders(bool WithRange);
    uint32_t ProbeEntitySize();
    bool IsGlobalOffline();
    void DoHeaderInfo();
    void DoPasswordRequest();
    void DoProxyAuthenticationRequest();
    void DoProgress();
    void ComputeProgress();
    void DoUploadProgress();
    // Main thread, after the job: raises the outcome events and releases the transfer.
    void FinishTransfer();
    // Closes hFile, hRequest, hConnect and hSession (each only when open).
    void CloseHandles();
    // Frees the read buffer and the output stream (applying Incomplete to an output file);
    // clears Busy when ClearBusy.
    void ReleaseTransfer(bool ClearBusy = true);
    // The status routine of the Internet handle (runs on the thread of the Internet call).
    void ConnectionStatusCallback(int InternetStatus, const void* StatusInformation,
                                  uint32_t StatusInformationLength);

  private:
    // One run of the transfer job: the values that live only for that run (the split URL, the
    // verb, the flags, the buffer size) and the steps of the engine, which work on the state
    // above.
    friend class TacTransferJob;

    // The steps of a start before the worker runs: claims Busy (False when a transfer holds
    // it), sets the effective range, resets the rate and clears the upload mode.
    bool ClaimTransfer(uint32_t AStartRange, uint32_t AEndRange);
    // Runs the claimed transfer on a fresh worker, waiting for it when ForceWait.
    bool ExecuteTransfer(bool ForceWait);

    std::unique_ptr<TacOutputFileAttributes> FOutputFileAttributes;
    std::unique_ptr<TacCustomThread> FThread;
    std::unique_ptr<rtl::TStringList> FAddHeaders;
    std::unique_ptr<TacHTTPProxy> FProxy;
    std::unique_ptr<TacHTTPRange> FRange;
    std::unique_ptr<TacHTTPTimeouts> FTimeouts;
    std::atomic<bool> FAbortCleanupRunning{false};
};

// The published component; it adds nothing to TacCustomHTTP.
class TacHTTP : public TacCustomHTTP {
  public:
    using TacCustomHTTP::TacCustomHTTP;
    std::string ClassName() const override { return "TacHTTP"; }
};
