// The WinInet-like HTTP client layer: session, connection and request handles with the
// operations and results of the Windows Internet client library in its synchronous mode,
// implemented over libcurl's multi interface, plus a read-only local file for "file" URLs.
//
// Handles are shared objects: the caller keeps a std::shared_ptr and every operation that may
// block holds its own reference while it runs. InternetCloseHandle may be called from any
// thread: it marks the handle closed and wakes a call blocked on it (or on a handle opened from
// it) at once; that call then fails with ERROR_INTERNET_OPERATION_CANCELLED. The libcurl objects
// are released by whoever drops the last reference.
//
// Failures are reported by the result (a null handle or false) and a per-thread error number
// (inet::GetLastError), never by an exception (the one exception that passes is the end of an
// abandoned worker thread, see WaitHooks).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

using DWORD = uint32_t;
using INTERNET_PORT = uint16_t;

// ---- Access types (InternetOpenA) ----
inline constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG =
    0;  // the http_proxy/https_proxy/no_proxy environment
inline constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;  // no proxy
inline constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;   // the named proxy and bypass list

// ---- Services and ports (InternetConnectA) ----
inline constexpr DWORD INTERNET_SERVICE_HTTP = 3;
inline constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;  // the scheme's default port
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// ---- Flags (InternetOpenA, HttpOpenRequestA) ----
inline constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
inline constexpr DWORD INTERNET_FLAG_OFFLINE = 0x01000000;  // session: every request fails
inline constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;   // request: https
inline constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000;
inline constexpr DWORD INTERNET_FLAG_NO_COOKIES = 0x00080000;
inline constexpr DWORD INTERNET_FLAG_NO_AUTH = 0x00040000;
inline constexpr DWORD INTERNET_FLAG_CACHE_IF_NET_FAIL = 0x00010000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP = 0x00008000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS = 0x00004000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;
inline constexpr DWORD INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;
inline constexpr DWORD INTERNET_FLAG_RESYNCHRONIZE = 0x00000800;
inline constexpr DWORD INTERNET_FLAG_HYPERLINK = 0x00000400;
inline constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
inline constexpr DWORD INTERNET_FLAG_NEED_FILE = 0x00000010;

// ---- Security flags (INTERNET_OPTION_SECURITY_FLAGS) ----
inline constexpr DWORD SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x00000100;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_CN_INVALID = INTERNET_FLAG_IGNORE_CERT_CN_INVALID;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_DATE_INVALID =
    INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;

// ---- Options (InternetSetOptionA / InternetQueryOptionA) ----
inline constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;   // DWORD, ms
inline constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;      // DWORD, ms without progress
inline constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;   // DWORD, ms without data
inline constexpr DWORD INTERNET_OPTION_USERNAME = 28;         // text
inline constexpr DWORD INTERNET_OPTION_PASSWORD = 29;         // text
inline constexpr DWORD INTERNET_OPTION_SECURITY_FLAGS = 31;   // DWORD, SECURITY_FLAG_*
inline constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;   // text
inline constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;   // text
inline constexpr DWORD INTERNET_OPTION_CONNECTED_STATE = 50;  // DWORD, INTERNET_STATE_*

inline constexpr DWORD INTERNET_STATE_CONNECTED = 0x01;
inline constexpr DWORD INTERNET_STATE_DISCONNECTED = 0x02;
inline constexpr DWORD INTERNET_STATE_DISCONNECTED_BY_USER = 0x10;

// ---- Header modifiers (HttpAddRequestHeadersA) ----
inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// ---- Query levels (HttpQueryInfoA) ----
inline constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
inline constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD HTTP_QUERY_CONTENT_LANGUAGE = 6;
inline constexpr DWORD HTTP_QUERY_DATE = 9;
inline constexpr DWORD HTTP_QUERY_EXPIRES = 10;
inline constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
inline constexpr DWORD HTTP_QUERY_VERSION = 18;           // "HTTP/1.1"
inline constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;       // "200"
inline constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;       // "OK"
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS = 21;       // lines each ended by a zero, then a zero
inline constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;  // status line, headers, empty line
inline constexpr DWORD HTTP_QUERY_CONTENT_ENCODING = 29;
inline constexpr DWORD HTTP_QUERY_LOCATION = 33;
inline constexpr DWORD HTTP_QUERY_WWW_AUTHENTICATE = 40;
inline constexpr DWORD HTTP_QUERY_PROXY_AUTHENTICATE = 41;
inline constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
inline constexpr DWORD HTTP_QUERY_SET_COOKIE = 43;
inline constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
inline constexpr DWORD HTTP_QUERY_ETAG = 54;
inline constexpr DWORD HTTP_QUERY_CUSTOM = 65535;            // the buffer holds the header's name
inline constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;  // answer as a DWORD

// ---- Send flags (HttpSendRequestExA) ----
inline constexpr DWORD HSR_INITIATE = 0x00000008;

// ---- Status notices (INTERNET_STATUS_CALLBACK) ----
inline constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;        // host name text
inline constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;         // address text
inline constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;  // address text
inline constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;   // address text
inline constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;       // no data
inline constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;          // DWORD bytes sent
inline constexpr DWORD INTERNET_STATUS_RECEIVING_RESPONSE = 40;    // no data
inline constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;     // DWORD header bytes
inline constexpr DWORD INTERNET_STATUS_CTL_RESPONSE_RECEIVED = 42;
inline constexpr DWORD INTERNET_STATUS_PREFETCH = 43;
inline constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;  // no data
inline constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;   // no data
inline constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;      // the handle (void*)
inline constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;      // the handle (void*)
inline constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;
inline constexpr DWORD INTERNET_STATUS_REDIRECT = 110;  // new absolute URL, zero counted
inline constexpr DWORD INTERNET_STATUS_INTERMEDIATE_RESPONSE = 120;
inline constexpr DWORD INTERNET_STATUS_STATE_CHANGE = 200;

// ---- Error numbers (GetLastError) ----
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
inline constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr DWORD ERROR_INTERNET_FORCE_RETRY = 12032;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
inline constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr DWORD ERROR_INTERNET_DISCONNECTED = 12163;

// The calling thread's last error number, set by every operation of this layer that fails.
DWORD GetLastError();
void SetLastError(DWORD error);

// The status routine: the handle the notice concerns (an identity, not to be dereferenced), the
// context value given when that handle was opened, the notice number, the notice data and its
// length in bytes. Notices of a handle opened with context nullptr are not delivered. The
// routine runs on the thread whose call raised the notice (the closing thread for
// INTERNET_STATUS_HANDLE_CLOSING); an exception it throws is caught and discarded
// (threads::ThreadExit excepted, see WaitHooks).
using INTERNET_STATUS_CALLBACK = void (*)(void* hInternet, void* context, DWORD internetStatus,
                                          void* statusInformation, DWORD statusInformationLength);

// The buffers record of HttpSendRequestExA (only the header text and the body total are used).
struct INTERNET_BUFFERSA {
    DWORD dwStructSize = sizeof(INTERNET_BUFFERSA);
    INTERNET_BUFFERSA* Next = nullptr;
    const char* lpcszHeader = nullptr;
    DWORD dwHeadersLength = 0;
    DWORD dwHeadersTotal = 0;
    void* lpvBuffer = nullptr;
    DWORD dwBufferLength = 0;
    DWORD dwBufferTotal = 0;
    DWORD dwOffsetLow = 0;
    DWORD dwOffsetHigh = 0;
};

// ---- Handles ----
// The classes' insides live in the implementation; callers only hold and pass them.
class Session;     // InternetOpenA: proxy settings, status routine, shared connections and cookies
class Connection;  // InternetConnectA: host, port and credentials of one server
class Request;     // HttpOpenRequestA: one HTTP request, its response headers and body

using SessionPtr = std::shared_ptr<Session>;
using ConnectionPtr = std::shared_ptr<Connection>;
using RequestPtr = std::shared_ptr<Request>;

// Opens a session. accessType: INTERNET_OPEN_TYPE_*; proxy: "host:port" (or
// "http=host:port https=host:port"), used with INTERNET_OPEN_TYPE_PROXY; proxyBypass: host
// patterns separated by ";" or white space, "*" anywhere, "<local>" for names without a dot
// (loopback addresses and "localhost" never use a proxy); flags: INTERNET_FLAG_OFFLINE or 0.
// Null on failure (an unknown access type, a proxy type without a proxy name).
SessionPtr InternetOpenA(const std::string& agent, DWORD accessType, const std::string& proxy,
                         const std::string& proxyBypass, DWORD flags);

// Sets the session's status routine (nullptr removes it); notices about the session and every
// handle opened from it reach it. Returns the previous routine.
INTERNET_STATUS_CALLBACK InternetSetStatusCallback(const SessionPtr& session,
                                                   INTERNET_STATUS_CALLBACK callback);

// Opens a connection handle for host:port (port 0: the scheme's default). user and password are
// offered to the server when it asks for authentication. service must be INTERNET_SERVICE_HTTP.
// Raises INTERNET_STATUS_HANDLE_CREATED. Null on failure.
ConnectionPtr InternetConnectA(const SessionPtr& session, const std::string& host,
                               INTERNET_PORT port, const std::string& user,
                               const std::string& password, DWORD service, DWORD flags,
                               void* context);

// Opens a request: verb ("GET", "POST", ...), object (path and query; bytes that cannot go on
// the wire, such as spaces, are percent-escaped), version (empty: HTTP/1.1), referrer (empty:
// none), acceptTypes (joined by ", " into the Accept header; empty: no Accept header), flags
// (INTERNET_FLAG_*). Raises INTERNET_STATUS_HANDLE_CREATED. Null on failure.
RequestPtr HttpOpenRequestA(const ConnectionPtr& connection, const std::string& verb,
                            const std::string& object, const std::string& version,
                            const std::string& referrer,
                            const std::vector<std::string>& acceptTypes, DWORD flags,
                            void* context);

// Sets an option: a DWORD option takes buffer = &value and length 4; a text option takes the
// text and its length. Options apply to the request's next send; set on a session or
// connection, time-outs become the default of requests opened from it afterwards.
bool InternetSetOptionA(const SessionPtr& handle, DWORD option, const void* buffer, DWORD length);
bool InternetSetOptionA(const ConnectionPtr& handle, DWORD option, const void* buffer,
                        DWORD length);
bool InternetSetOptionA(const RequestPtr& handle, DWORD option, const void* buffer, DWORD length);

// Queries a global option (no handle): INTERNET_OPTION_CONNECTED_STATE answers
// INTERNET_STATE_CONNECTED (this platform has no user-chosen offline state). length: the
// buffer's size on entry, the answer's size on return.
bool InternetQueryOptionA(std::nullptr_t noHandle, DWORD option, void* buffer, DWORD& length);
// Queries a request option: the time-outs and INTERNET_OPTION_SECURITY_FLAGS.
bool InternetQueryOptionA(const RequestPtr& handle, DWORD option, void* buffer, DWORD& length);

// Brings the layer online: there is no offline state to leave, so this is always true.
bool InternetGoOnline(const std::string& url, void* parentWindow, DWORD reserved);

// Adds header lines ("Name: value", each ended by CR LF; a single line may lack it) to the
// request's own header list. HTTP_ADDREQ_FLAG_ADD (or 0) appends every line;
// HTTP_ADDREQ_FLAG_REPLACE (also with ADD) works line by line: replaces the first header of the
// name, adds it when absent, and removes it when the value is empty; HTTP_ADDREQ_FLAG_ADD_IF_NEW
// fails when a header of the name exists. Names compare case-insensitively. False on a line
// without a name (ERROR_HTTP_INVALID_HEADER).
bool HttpAddRequestHeadersA(const RequestPtr& request, std::string_view headers, DWORD modifiers);

// Sends the request and waits for the final response's headers: redirects are followed (at
// most 20; then the last redirect response is the answer) unless INTERNET_FLAG_NO_AUTO_REDIRECT;
// http->https is always followed, https->http only with INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP
// (otherwise the redirect response is the answer). headers: extra lines for this send (may lack
// the final CR LF); body: the request body. True when a response's headers arrived; then
// HttpQueryInfoA and InternetReadFile work on it. May be called again on the same request
// (authentication retries): the unread rest of the previous response is dropped.
bool HttpSendRequestA(const RequestPtr& request, std::string_view headers, std::string_view body);

// Upload send: HttpSendRequestExA starts the request with the headers of buffersIn and a body of
// buffersIn->dwBufferTotal bytes, InternetWriteFile sends the body in blocks, HttpEndRequestA
// waits for the response's headers. HttpEndRequestA fails with ERROR_INTERNET_FORCE_RETRY when
// the server asked for credentials that the request holds but has not offered yet.
bool HttpSendRequestExA(const RequestPtr& request, const INTERNET_BUFFERSA* buffersIn,
                        INTERNET_BUFFERSA* buffersOut, DWORD flags, void* context);
bool InternetWriteFile(const RequestPtr& request, const void* buffer, DWORD numberOfBytesToWrite,
                       DWORD& numberOfBytesWritten);
bool HttpEndRequestA(const RequestPtr& request, INTERNET_BUFFERSA* buffersOut, DWORD flags,
                     void* context);

// Answers one header of the final response. buffer/bufferLength: the buffer and its size; on
// success the value is copied with a terminating zero and bufferLength is its length without
// the zero; a value that does not fit fails with ERROR_INSUFFICIENT_BUFFER and bufferLength the
// size needed; an absent header fails with ERROR_HTTP_HEADER_NOT_FOUND. index (optional): which
// instance of a repeated header (0 = the first); on success it is advanced. With
// HTTP_QUERY_FLAG_NUMBER the value is written as a DWORD.
bool HttpQueryInfoA(const RequestPtr& request, DWORD infoLevel, void* buffer, DWORD& bufferLength,
                    DWORD* index = nullptr);

// Reads up to numberOfBytesToRead bytes of the response body; blocks until at least one byte,
// the end or a failure. True with numberOfBytesRead 0 at the end of the body. A body cut short,
// a connection failure, a receive time-out (no data for the receive time-out) or a close from
// another thread fails.
bool InternetReadFile(const RequestPtr& request, void* buffer, DWORD numberOfBytesToRead,
                      DWORD& numberOfBytesRead);

// Closes a handle; callable from any thread, also while another thread is blocked in a call on
// it (or on a handle opened from it), which then returns at once with a failure. Raises
// INTERNET_STATUS_HANDLE_CLOSING; no other notice about the handle follows. The handle stays
// valid as an object until its last reference goes. False for a null handle.
bool InternetCloseHandle(const SessionPtr& handle);
bool InternetCloseHandle(const ConnectionPtr& handle);
bool InternetCloseHandle(const RequestPtr& handle);

// ---- Local files ("file" URLs) ----

// A read-only local file. Close may be called from any thread while another reads: the
// descriptor is closed when the last user lets go of it, never under a running read; reads that
// start after Close fail.
class LocalFile {
  public:
    // Opens path for reading; null when it cannot be opened (errno kept) or is a folder.
    static std::shared_ptr<LocalFile> Open(const std::string& path);
    ~LocalFile();
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Bytes read (0 at the end), or -1 on failure or after Close.
    int64_t Read(void* buffer, int64_t count);
    // Moves to offset from the beginning; the new position, or -1.
    int64_t Seek(int64_t offset);
    // The file's size, or -1 after Close.
    int64_t Size();
    void Close();

    struct Descriptor;  // an open descriptor, closed when its last user lets go

  private:
    explicit LocalFile(std::shared_ptr<Descriptor> descriptor);
    std::shared_ptr<Descriptor> Acquire() const;

    mutable std::mutex FMutex;                // guards FDescriptor
    std::shared_ptr<Descriptor> FDescriptor;  // null after Close
};

// ---- Cooperation with the thread that makes the calls ----

// Hooks around each wait of a blocking call on the calling thread. BeginWait is called right
// before the thread sleeps, with a wake function that any thread may call (until EndWait
// returns) to end the sleep at once; EndWait is called when it wakes. When EndWait returns
// false the thread must not go on with its caller's work (it was abandoned): the call fails at
// once with ERROR_INTERNET_OPERATION_CANCELLED and raises no further notice. EndWait may
// instead throw (the worker-thread layer's threads::ThreadExit): the exception leaves the call
// through this layer's own code only, never through libcurl. Status notices are raised only
// between waits, that is with the thread's job lock held in the worker-thread layer; a
// threads::ThreadExit thrown by the status routine is held while libcurl is on the stack and
// thrown again from the call that raised the notice (other exceptions are discarded).
class WaitHooks {
  public:
    virtual ~WaitHooks() = default;
    virtual void BeginWait(const std::function<void()>& wake) = 0;
    virtual bool EndWait() = 0;
};

// Installs hooks for the calling thread (nullptr removes them); the object must outlive every
// call of this layer on that thread while installed.
void SetThreadWaitHooks(WaitHooks* hooks);

// ---- Process-wide settings ----

// A PEM file of certificate authorities trusted in place of the system store; empty (the
// default) uses the system store. Meant for tests against local servers with their own CA.
void SetCertificateAuthorityFile(const std::string& path);

}  // namespace inet
