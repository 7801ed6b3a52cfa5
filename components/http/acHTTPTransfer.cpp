// The transfer job of TacCustomHTTP on the worker thread, up to the body phase: the split URL,
// the local file of a "file" URL, the session, each attempt (connection, request, options and
// headers), the send loop with its password, proxy-authentication and unsatisfiable-range
// handling, and the response headers. Also the component's small engine operations (header
// queries, request options, the range header, the offline test) and the event raisers.
#include <cstring>

#include "acHTTP.h"
#include "acHTTPTransferJob.h"
#include "inet/WinInet.h"
#include "threads/Worker.h"

namespace {

// Sent as the header of a POST carrying POSTData; uploads send through SendUpload instead.
constexpr const char* kFormContentType = "Content-Type: application/x-www-form-urlencoded";

// A header value as a decimal integer; 0 when it is no number (or does not fit 32 bits).
int DecimalOrZero(const String& Text) {
    // StrToIntDef gives the default 0 for any text that is not an integer.
    return rtl::StrToIntDef(Text, 0);
}

// A declared length; a negative one declares nothing.
uint32_t LengthOrZero(const String& Text) {
    // For example "1024" gives 1024, while "-5" and "abc" both give 0.
    const int value = DecimalOrZero(Text);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The realm of a WWW-Authenticate value: the text after the first '="', less the value's last
// character (the closing quote); the whole value when it holds no '="'.
String RealmOf(const String& Value) {
    // For example, Basic realm="files" gives files: first points past the quote and the length
    // drops the final character.
    const size_t quote = Value.find("=\"");
    if (quote == String::npos) return Value;
    const size_t first = quote + 2;
    // A value ending right at the '="' has no realm text and gives an empty string.
    if (Value.size() <= first) return String();
    return Value.substr(first, Value.size() - first - 1);
}

}  // namespace

// ---- The job ----

void TacCustomHTTP::TransferJob() {
    // The job works on this component through its H member.
    TacTransferJob job(*this);
    try {
        job.Run();
    } catch (const threads::ThreadExit&) {
        // The exit of an abandoned worker is passed on untouched so the thread can unwind.
        throw;
    } catch (...) {
        // A job ended by an exception (a memory stream that cannot grow, say) is a failed
        // transfer: FinishTransfer raises its failure outcome and one OnAnyError, never OnDone.
        threads::ExitIfAbandoned();
        Succeeded = false;
    }
    // An abort asked for while the last call was blocked (a read that then timed out) is
    // honoured here rather than lost to the completion step.
    CheckAbort();
}

// The initial Restart makes the loop open the first attempt for a network URL; for a local file
// the body phase's result replaces it.
void TacTransferJob::Run() {
    Begin();
    Next next = Next::Restart;
    if (FIsLocalFile) {
        ServeLocalFile();
        next = BodyPhase();
    } else if (!OpenSession()) {
        return;
    }
    // Every restart needs a range and clears it, so this runs at most twice.
    while (next == Next::Restart) {
        if (!OpenAttempt()) return;
        next = SendLoop();
        // End leaves the loop and Restart opens a new attempt; only Continue goes on to the
        // headers and the body.
        if (next != Next::Continue) continue;
        if (!ReadResponseHeaders()) return;
        next = BodyPhase();
    }
}

// Resets the per-transfer state; StatusCode -1 means no status yet, which FinishTransfer reports
// as an unreachable host or a failed upload.
void TacTransferJob::Begin() {
    H.UploadPending = false;
    H.StatusCode = -1;
    H.ContentType.clear();
    // A zero or negative TransferBufferSize falls back to the default size.
    FBufferSize = H.TransferBufferSize > 0 ? static_cast<uint32_t>(H.TransferBufferSize)
                                           : static_cast<uint32_t>(kDefaultTransferBufferSize);
    H.StartTick = rtl::GetTickCount();
    H.ContinueDownload = true;
    // A URL that cannot be split leaves every part empty; the attempt then fails.
    CrackURL(H.URL, FScheme, FHostName, FUrlPath, FUserName, FPassword, FExtraInfo, FPort);
    FExtraInfo = EscapeUrlText(FExtraInfo);
    // Credentials in the URL take precedence over the component's Username and Password.
    if (FUserName.empty()) FUserName = H.Username;
    if (FPassword.empty()) FPassword = H.Password;
    H.CheckAbort();
    FIsLocalFile = FScheme == "file";
}

void TacTransferJob::ServeLocalFile() {
    // A local file counts as a response with a declared length: Succeeded is set as a
    // Content-Length query would set it.
    H.hFile = inet::LocalFile::Open(FUrlPath);
    // -1 stands for a file that could not be opened, so both failures go down one path.
    const int64_t size = H.hFile ? H.hFile->Size() : -1;
    if (size < 0) {
        H.hFile.reset();
        H.StatusCode = 404;
        H.ExpectedSize = 0;
        H.Succeeded = false;
        return;
    }
    // Compared as unsigned 64-bit values; for a 100-byte file a StartPos of 100 serves nothing
    // with status 200, while 150 gives 416.
    if (static_cast<uint64_t>(H.StartPos) > static_cast<uint64_t>(size)) {
        // A start beyond the end: nothing can be served, as a server answers 416.
        H.hFile->Close();
        H.hFile.reset();
        H.StatusCode = 416;
        H.ExpectedSize = 0;
        H.Succeeded = false;
        return;
    }
    H.StatusCode = 200;
    // For example a 1000-byte file fetched from StartPos 400 declares 600 bytes.
    H.ExpectedSize = static_cast<uint32_t>(size) - H.StartPos;
    // The read position starts at StartPos so the first block read is the resumed data.
    if (H.StartPos != 0) H.hFile->Seek(H.StartPos);
    H.Succeeded = true;
}

bool TacTransferJob::OpenSession() {
    const TacHTTPProxy& proxy = H.Proxy();
    // atPreconfig keeps the preconfigured access type and passes no proxy name.
    inet::DWORD access = inet::INTERNET_OPEN_TYPE_PRECONFIG;
    String proxyName, bypass;
    if (proxy.AccessType == atDirect) {
        access = inet::INTERNET_OPEN_TYPE_DIRECT;
    } else if (proxy.AccessType == atUseProxy) {
        access = inet::INTERNET_OPEN_TYPE_PROXY;
        // The proxy is named as "server:port", e.g. a ProxyPort of 8080 appends ":8080".
        proxyName = proxy.ProxyServer + ":" + std::to_string(proxy.ProxyPort);
        bypass = proxy.ProxyBypass;
    }
    H.hSession = inet::InternetOpenA(H.Agent, access, proxyName, bypass,
                                     H.WorkOffline ? inet::INTERNET_FLAG_OFFLINE : 0);
    // Notices arrive at StatusRoutine with the context given to the connection and request
    // handles.
    inet::InternetSetStatusCallback(H.hSession, &TacTransferJob::StatusRoutine);
    // A session that fails to open ends Run with Succeeded false.
    H.Succeeded = H.hSession != nullptr;
    return H.Succeeded;
}

bool TacTransferJob::OpenAttempt() {
    H.CheckAbort();
    // The component is the context, so StatusRoutine can send each notice to its
    // ConnectionStatusCallback.
    void* const context = static_cast<void*>(&H);
    H.hConnect = inet::InternetConnectA(H.hSession, FHostName, FPort, FUserName, FPassword,
                                        inet::INTERNET_SERVICE_HTTP, 0, context);
    H.Succeeded = H.hConnect != nullptr;
    if (!H.Succeeded) return false;
    H.CheckAbort();
    // The query part, escaped in Begin, is appended to the path; the accept types go as a single
    // entry.
    H.hRequest = inet::HttpOpenRequestA(H.hConnect, Verb(), FUrlPath + FExtraInfo, String(),
                                        H.Referer, {H.AcceptTypes}, RequestFlags(), context);
    H.Succeeded = H.hRequest != nullptr;
    if (!H.Succeeded) return false;
    H.CheckAbort();
    // Options need the request handle, so they come after it opens; the headers then carry the
    // range when one is active.
    SetRequestOptions();
    return H.AddRequestHeaders(true);
}

void TacTransferJob::SetRequestOptions() {
    const TacHTTPTimeouts& timeouts = H.Timeouts();
    // A zero timeout leaves the library's own setting in place.
    if (timeouts.ConnectTimeout != 0)
        H.SetIntegerOption(inet::INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.ConnectTimeout);
    if (timeouts.ReceiveTimeout != 0)
        H.SetIntegerOption(inet::INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.ReceiveTimeout);
    if (timeouts.SendTimeout != 0)
        H.SetIntegerOption(inet::INTERNET_OPTION_SEND_TIMEOUT, timeouts.SendTimeout);
    // This option goes through the security flags; the other certificate options are request
    // flags.
    if (H.InternetOptions.Contains(ioIgnoreUnknownCertificateAuthority))
        H.SetIntegerOption(inet::INTERNET_OPTION_SECURITY_FLAGS,
                           inet::SECURITY_FLAG_IGNORE_UNKNOWN_CA);
    const TacHTTPProxy& proxy = H.Proxy();
    // Proxy credentials are set only when both are given and a proxy may be in use.
    if (proxy.AccessType != atDirect && !proxy.ProxyUsername.empty() &&
        !proxy.ProxyPassword.empty()) {
        H.SetStringOption(inet::INTERNET_OPTION_PROXY_USERNAME, proxy.ProxyUsername);
        H.SetStringOption(inet::INTERNET_OPTION_PROXY_PASSWORD, proxy.ProxyPassword);
    }
    // Asks to go online only when the user has set the system offline.
    if (H.ShowGoOnlineMessage && H.IsGlobalOffline()) inet::InternetGoOnline(H.URL, nullptr, 0);
    if (H.OnBeforeSendRequest) {
        // Runs on the worker; what it raises is discarded here.
        try {
            H.OnBeforeSendRequest(&H, H.hRequest.get());
        } catch (const threads::ThreadExit&) {
            throw;
        } catch (...) {
        }
    }
}

String TacTransferJob::Verb() const {
    switch (H.RequestMethod) {
        case rmGET:
            return "GET";
        case rmPOST:
            return "POST";
        default:
            // rmAutoDetect posts when there is POSTData or an upload, and gets otherwise.
            return !H.POSTData.empty() || H.UploadMode ? "POST" : "GET";
    }
}

uint32_t TacTransferJob::RequestFlags() const {
    const TacCacheOptions cache = H.CacheOptions;
    const TacInternetOptions options = H.InternetOptions;
    const bool range = H.RangeActive();
    uint32_t flags = 0;
    // An https request never gets NEED_FILE; a ranged one gets neither NEED_FILE nor the cache
    // flags below, only RELOAD.
    if (FScheme == "https")
        flags |= inet::INTERNET_FLAG_SECURE;
    else if (cache.Contains(coCreateTempFilesIfCantCache) && !range)
        flags |= inet::INTERNET_FLAG_NEED_FILE;
    if (cache.Contains(coAlwaysReload)) flags |= inet::INTERNET_FLAG_RELOAD;
    if (!range) {
        if (cache.Contains(coReloadIfNoExpireInformation)) flags |= inet::INTERNET_FLAG_HYPERLINK;
        if (cache.Contains(coReloadUpdatedObjects)) flags |= inet::INTERNET_FLAG_RESYNCHRONIZE;
        if (cache.Contains(coPragmaNoCache)) flags |= inet::INTERNET_FLAG_PRAGMA_NOCACHE;
        if (cache.Contains(coNoCacheWrite)) flags |= inet::INTERNET_FLAG_NO_CACHE_WRITE;
        if (cache.Contains(coUseCacheIfNetFail)) flags |= inet::INTERNET_FLAG_CACHE_IF_NET_FAIL;
    }
    struct OptionFlag {
        TacInternetOption Option;
        uint32_t Flag;
    };
    // Each internet option sets one request flag; the order does not matter since the flags are
    // ORed.
    static constexpr OptionFlag kOptionFlags[] = {
        {ioIgnoreCertificateInvalid, inet::INTERNET_FLAG_IGNORE_CERT_CN_INVALID},
        {ioIgnoreCertificateDateInvalid, inet::INTERNET_FLAG_IGNORE_CERT_DATE_INVALID},
        {ioIgnoreRedirectToHTTP, inet::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP},
        {ioIgnoreRedirectToHTTPS, inet::INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS},
        {ioKeepConnection, inet::INTERNET_FLAG_KEEP_CONNECTION},
        {ioNoAuthentication, inet::INTERNET_FLAG_NO_AUTH},
        {ioNoAutoRedirect, inet::INTERNET_FLAG_NO_AUTO_REDIRECT},
        {ioNoCookies, inet::INTERNET_FLAG_NO_COOKIES},
    };
    for (const OptionFlag& entry : kOptionFlags)
        if (options.Contains(entry.Option)) flags |= entry.Flag;
    return flags;
}

// ---- Send loop ----

TacTransferJob::Next TacTransferJob::SendLoop() {
    // Sends until no handler asks for another try; each pass reuses the same request handle.
    do {
        H.CheckAbort();
        H.TryAgain = false;
        // A failed send ends the job with Succeeded false and no output stream.
        if (!SendOnce()) {
            ReleaseOutputStream();
            return Next::End;
        }
        // continue in a do-while goes to the condition, which is true here, so the send repeats.
        if (H.TryAgain) continue;  // the upload asked to be sent again
        H.CheckAbort();
        String status;
        // If the status cannot be read, StatusCode keeps its previous value, -1 on the first send.
        H.Succeeded = H.QueryHeader(inet::HTTP_QUERY_STATUS_CODE, status);
        if (H.Succeeded) {
            H.StatusCode = DecimalOrZero(status);
            H.UploadPending = false;
        }
        if (H.StatusCode == 416 && H.RangeActive()) return HandleUnsatisfiableRange();
        // Without a handler a 401 or 407 goes on to the body phase and is reported as an HTTP
        // error.
        if (H.StatusCode == 401 && H.OnPasswordRequest) {
            RequestPassword();
        } else if (H.StatusCode == 407 && H.OnProxyAuthenticationRequest) {
            RequestProxyAuthentication();
        }
    } while (H.TryAgain);
    return Next::Continue;
}

bool TacTransferJob::SendOnce() {
    if (Verb() == "POST") {
        if (H.UploadMode) {
            SendUpload();
            // An upload sets Succeeded itself.
            return H.Succeeded;
        }
        H.Succeeded = inet::HttpSendRequestA(H.hRequest, kFormContentType, H.POSTData);
    } else {
        H.Succeeded = inet::HttpSendRequestA(H.hRequest, {}, {});
    }
    return H.Succeeded;
}

TacTransferJob::Next TacTransferJob::HandleUnsatisfiableRange() {
    // 0 when the probe fails, so a failed probe also ends the job.
    const uint32_t entitySize = H.ProbeEntitySize();
    // Nothing beyond StartPos to fetch: the job ends with Succeeded still True.
    if (entitySize <= H.StartPos) return Next::End;
    PrepareRestart();
    return Next::Restart;
}

void TacTransferJob::RequestPassword() {
    String value;
    // The realm is handed to the handler through ContentType.
    H.ContentType =
        H.QueryHeader(inet::HTTP_QUERY_WWW_AUTHENTICATE, value) ? RealmOf(value) : String();
    // The handler runs on the main thread; the credentials are applied afterwards whether or not
    // it set TryAgain.
    H.Synchronize([this] { H.DoPasswordRequest(); });
    H.SetStringOption(inet::INTERNET_OPTION_USERNAME, H.Username);
    H.SetStringOption(inet::INTERNET_OPTION_PASSWORD, H.Password);
}

void TacTransferJob::RequestProxyAuthentication() {
    H.Synchronize([this] { H.DoProxyAuthenticationRequest(); });
    H.SetStringOption(inet::INTERNET_OPTION_PROXY_USERNAME, H.Proxy().ProxyUsername);
    H.SetStringOption(inet::INTERNET_OPTION_PROXY_PASSWORD, H.Proxy().ProxyPassword);
}

// Clears the range so the next attempt fetches the whole entity; the session stays open for it.
void TacTransferJob::PrepareRestart() {
    H.StatusCode = -1;
    H.StartPos = 0;
    H.EndPos = 0;
    if (H.hRequest) inet::InternetCloseHandle(H.hRequest);
    H.hRequest.reset();
    if (H.hConnect) inet::InternetCloseHandle(H.hConnect);
    H.hConnect.reset();
}

// The stream is released before the attributes are applied, so a file is closed first; an
// Incomplete set of atrArchive alone is not applied.
void TacTransferJob::ReleaseOutputStream() {
    if (!H.OutputStream) return;
    H.OutputStream.reset();
    if (!H.OutputIsFile) return;
    const TacFileAttributes incomplete = H.OutputFileAttributes().Incomplete();
    if (incomplete != TacFileAttributes{atrArchive})
        ApplyFileAttributes(H.OutputFileName, incomplete);
    H.OutputIsFile = false;
}

// ---- Response headers ----

bool TacTransferJob::ReadResponseHeaders() {
    // Drops any stream left by an earlier attempt before a new output is chosen.
    ReleaseOutputStream();
    H.CheckAbort();
    String value;
    if (H.QueryHeader(inet::HTTP_QUERY_CONTENT_TYPE, value)) H.ContentType = value;
    // Succeeded records whether a length was declared; ChooseOutput sizes the memory stream from
    // it.
    H.Succeeded = H.QueryHeader(inet::HTTP_QUERY_CONTENT_LENGTH, value);
    if (H.Succeeded) {
        H.ExpectedSize = LengthOrZero(value);
        if (H.EndPos != 0) {
            // For example StartPos 100 and EndPos 199 give 100 bytes, which caps a larger declared
            // length.
            const uint32_t rangeLength = H.EndPos - H.StartPos + 1;
            if (rangeLength < H.ExpectedSize) H.ExpectedSize = rangeLength;
        }
    } else {
        H.ExpectedSize = 0;
    }
    if (!H.QueryHeader(inet::HTTP_QUERY_CONTENT_RANGE, value)) {
        // The answer is the whole entity.
        H.StartPos = 0;
        H.EndPos = 0;
    }
    // Without a handler the body always follows; with one, setting ContinueDownload false stops
    // before the body.
    if (!H.OnHeaderInfo) return true;
    GatherHeaderInfo();
    H.Synchronize([this] { H.DoHeaderInfo(); });
    return H.ContinueDownload;
}

void TacTransferJob::GatherHeaderInfo() {
    // A header that is missing gives an empty string or a TDateTime of 0.
    const auto text = [this](uint32_t level) {
        String value;
        return H.QueryHeader(level, value) ? value : String();
    };
    const auto date = [this](uint32_t level) {
        String value;
        return H.QueryHeader(level, value) ? HTTPDateToDateTime(value) : TDateTime(0);
    };
    H.RawHeadersCRLF = text(inet::HTTP_QUERY_RAW_HEADERS_CRLF);
    H.ContentLanguage = text(inet::HTTP_QUERY_CONTENT_LANGUAGE);
    H.ContentEncoding = text(inet::HTTP_QUERY_CONTENT_ENCODING);
    H.Location = text(inet::HTTP_QUERY_LOCATION);
    H.ETag = text(inet::HTTP_QUERY_ETAG);
    H.Date = date(inet::HTTP_QUERY_DATE);
    H.LastModified = date(inet::HTTP_QUERY_LAST_MODIFIED);
    H.Expires = date(inet::HTTP_QUERY_EXPIRES);
}

void TacTransferJob::StatusRoutine(void*, void* Context, uint32_t InternetStatus,
                                   void* StatusInformation, uint32_t StatusInformationLength) {
    // Notices without a context, such as those of the session handle, are dropped.
    if (Context == nullptr) return;
    static_cast<TacCustomHTTP*>(Context)->ConnectionStatusCallback(
        static_cast<int>(InternetStatus), StatusInformation, StatusInformationLength);
}

// ---- Engine operations of the component ----

bool TacCustomHTTP::QueryHeader(uint32_t InfoLevel, String& Value) {
    // The value is taken up to its first zero byte or the end of the 4096-byte buffer.
    char buffer[4096];
    inet::DWORD length = sizeof buffer;
    if (!inet::HttpQueryInfoA(hRequest, InfoLevel, buffer, length)) return false;
    Value.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

void TacCustomHTTP::SetStringOption(uint32_t Option, const String& Value) {
    // Options go to the request handle, so they apply only once a request is open.
    inet::InternetSetOptionA(hRequest, Option, Value.c_str(),
                             static_cast<inet::DWORD>(Value.size()));
}

void TacCustomHTTP::SetIntegerOption(uint32_t Option, uint32_t Value) {
    inet::InternetSetOptionA(hRequest, Option, &Value, sizeof Value);
}

void TacCustomHTTP::AppendRangeHeader(String& Headers, uint32_t First, uint32_t Last) {
    // For example 100 and 199 give "RANGE: bytes=100-199", while a Last of 0 leaves the range
    // open-ended: "bytes=100-".
    Headers += "RANGE: bytes=" + std::to_string(First) + "-";
    if (Last != 0) Headers += std::to_string(Last);
    Headers += "\r\n";
}

bool TacCustomHTTP::AddRequestHeaders(bool WithRange) {
    String headers;
    const rtl::TStrings& lines = AddHeaders();
    for (int i = 0; i < lines.Count(); ++i) headers += lines[i] + "\r\n";
    // Without the range flag the header asks for the whole entity from byte 0, as the size probe
    // needs.
    if (!WithRange)
        AppendRangeHeader(headers, 0, 0);
    else if (RangeActive())
        AppendRangeHeader(headers, StartPos, EndPos);
    // An empty set of headers is not sent and counts as success.
    if (headers.empty()) return true;
    const inet::DWORD modifier =
        StatusCode == 416 ? inet::HTTP_ADDREQ_FLAG_REPLACE : inet::HTTP_ADDREQ_FLAG_ADD;
    return inet::HttpAddRequestHeadersA(hRequest, headers, modifier);
}

uint32_t TacCustomHTTP::ProbeEntitySize() {
    // The probe resends on the same request handle and updates StatusCode; any failure gives 0.
    if (!AddRequestHeaders(false)) return 0;
    CheckAbort();
    uint32_t result = 0;
    String value;
    if (inet::HttpSendRequestA(hRequest, {}, {}) &&
        QueryHeader(inet::HTTP_QUERY_STATUS_CODE, value)) {
        StatusCode = DecimalOrZero(value);
        // Only a 200 or 206 answer gives a length.
        if ((StatusCode == 200 || StatusCode == 206) &&
            QueryHeader(inet::HTTP_QUERY_CONTENT_LENGTH, value))
            result = LengthOrZero(value);
    }
    CheckAbort();
    return result;
}

bool TacCustomHTTP::IsGlobalOffline() {
    inet::DWORD state = 0;
    inet::DWORD length = sizeof state;
    // A null handle queries the global connected state, not this component's session.
    return inet::InternetQueryOptionA(nullptr, inet::INTERNET_OPTION_CONNECTED_STATE, &state,
                                      length) &&
           (state & inet::INTERNET_STATE_DISCONNECTED_BY_USER) != 0;
}

// ---- Event raisers ----

void TacCustomHTTP::DoHeaderInfo() {
    if (OnHeaderInfo)
        OnHeaderInfo(this, StatusCode, RawHeadersCRLF, ContentType, ContentLanguage,
                     ContentEncoding, static_cast<int>(ExpectedSize + StartPos), Location, Date,
                     LastModified, Expires, ETag, ContinueDownload);
}

void TacCustomHTTP::DoPasswordRequest() {
    // The handler sets TryAgain to have SendLoop send the request again.
    if (OnPasswordRequest) OnPasswordRequest(this, ContentType, TryAgain);
}

void TacCustomHTTP::DoProxyAuthenticationRequest() {
    if (OnProxyAuthenticationRequest)
        OnProxyAuthenticationRequest(this, Proxy().ProxyUsername, Proxy().ProxyPassword, TryAgain);
}
