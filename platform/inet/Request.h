// The request handle: one HTTP request driven through libcurl's multi interface on the calling
// thread, its own header list and options, the final response's headers, and a bounded body
// buffer that the transfer fills while the reader empties it.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "inet/HeaderList.h"
#include "inet/ResponseHeaders.h"
#include "inet/Session.h"
#include "inet/WinInet.h"

namespace inet {

class Request : public std::enable_shared_from_this<Request> {
  public:
    Request(std::shared_ptr<Connection> connection, std::string verb, std::string object,
            std::string referrer, std::string accept, DWORD flags, void* context);
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // Creates the multi handle (each send makes its easy handles); false when libcurl cannot.
    bool Init();

    void* Context() const { return FContext; }
    const std::shared_ptr<Connection>& Owner() const { return FConnection; }

    // Any thread: marks the request closed and wakes a blocked call.
    void Close();
    // Any thread: wakes a blocked call so that it looks at the closed marks again.
    void Wake();

    bool SetOption(DWORD option, const void* buffer, DWORD length);
    bool QueryOption(DWORD option, void* buffer, DWORD& length);
    bool AddHeaders(std::string_view text, DWORD modifiers);
    bool Send(std::string_view headers, std::string_view body);
    // Upload: starts the request with a body of total bytes, sends it in blocks, and waits for
    // the answer (ERROR_INTERNET_FORCE_RETRY: send it all again, credentials were added).
    bool SendEx(std::string_view headers, uint64_t total);
    bool Write(const void* buffer, DWORD count, DWORD& written);
    bool EndUpload();
    bool Query(DWORD infoLevel, void* buffer, DWORD& length, DWORD* index);
    bool Read(void* buffer, DWORD toRead, DWORD& read);

    // Raises a notice about this request, unless it was closed.
    void Notify(DWORD status, const void* info = nullptr, DWORD length = 0);

  private:
    using Clock = std::chrono::steady_clock;

    bool Cancelled() const;
    std::string BaseUrl() const;
    void ResetResponse();
    bool BeginSend(std::string_view headers);
    bool StartHop();
    bool AwaitAnswer();
    bool FollowRedirects();
    void ResumeReading();
    void ConfigureHop(const std::string& scheme, const std::string& host);
    curl_slist* BuildHeaderList(bool sameHost) const;
    template <class Goal>
    bool Drive(Goal goal);
    bool WaitForActivity(long milliseconds);
    void CollectMessages();
    void StopTransfer();
    void ResumeIfRoom();
    bool RedirectTarget(std::string& target) const;
    void ApplyRedirectMethod(int status);
    bool DrainBody();
    bool IsAuthRetryCandidate(int status) const;
    DWORD TransferError() const;
    size_t Buffered() const { return FBuffer.size() - FReadPos; }
    void Touch() { FLastActivity = Clock::now(); }

    // libcurl callbacks (userdata: the Request).
    static size_t OnHeader(char* data, size_t size, size_t count, void* userdata);
    static size_t OnWrite(char* data, size_t size, size_t count, void* userdata);
    static size_t OnRead(char* buffer, size_t size, size_t count, void* userdata);
    static int OnSeek(void* userdata, curl_off_t offset, int origin);
    static int OnDebug(CURL* easy, curl_infotype type, char* data, size_t size, void* userdata);
    static int OnPrereq(void* userdata, char* primaryIp, char* localIp, int primaryPort,
                        int localPort);
    static int OnResolverStart(void* resolverState, void* reserved, void* userdata);
    static curl_socket_t OnOpenSocket(void* userdata, curlsocktype purpose,
                                      struct curl_sockaddr* address);
    static int OnCloseSocket(void* userdata, curl_socket_t socket);
    static CURLcode OnSslContext(CURL* easy, void* sslctx, void* userdata);

    // Set at opening.
    const std::shared_ptr<Connection> FConnection;
    const std::string FVerb, FObject, FReferrer, FAccept;
    const DWORD FFlags;
    void* const FContext;
    std::atomic<bool> FClosed{false};

    // libcurl handles; FMulti is woken from other threads.
    CURL* FEasy = nullptr;
    CURLM* FMulti = nullptr;
    bool FInMulti = false;
    curl_slist* FHeaderSlist = nullptr;

    // Options and headers.
    Timeouts FTimeouts;
    DWORD FSecurityFlags = 0;
    std::string FUser, FPassword, FProxyUser, FProxyPassword;
    HeaderList FHeaders;

    // The current send: its extra headers, method, body and URL (changed by redirects).
    std::vector<HeaderLine> FSendHeaders;
    std::string FMethod, FBody, FUrl, FHopHost;
    bool FHopUsesProxy = false, FHopHasCredentials = false, FHopHasProxyCredentials = false;

    // The upload body: bytes written so far (kept for libcurl's rewinds) and the read offset.
    bool FUpload = false, FUploadStarted = false, FReadPaused = false;
    uint64_t FUploadTotal = 0;
    std::string FUploadData;
    size_t FUploadOffset = 0;

    // The current transfer.
    ResponseHeaders FResponse;
    bool FHeadersFinal = false;   // FResponse is the answer
    bool FPendingFinal = false;   // a 401/407 that libcurl may still answer itself
    bool FDone = false;           // libcurl finished the transfer
    CURLcode FResult = CURLE_OK;  // its result
    bool FDiscard = false;        // body of a redirect being dropped
    bool FPaused = false;         // the write side is paused: the buffer is full
    bool FConnected = false;      // a connection is up for the current request
    bool FRequestSent = false;    // the request went out
    bool FNewConnection = false;  // opened since the last request started
    bool FResolvedRaised = false;
    uint64_t FBytesOut = 0;  // request bytes sent, headers and body
    uint64_t FBodyOut = 0;   // body bytes sent
    std::string FBuffer;     // body bytes received and not yet read from FReadPos
    size_t FReadPos = 0;
    Clock::time_point FLastActivity = Clock::now();
};

}  // namespace inet
