// The request handle over libcurl's multi interface (see Request.h).
#include "inet/Request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "inet/Runtime.h"
#include "inet/TlsVerify.h"

namespace inet {

namespace {

// OnWrite pauses the transfer once this many bytes are waiting. ResumeIfRoom resumes it only below
// half (128 KiB), and Read compacts the buffer once its read position passes that half.
constexpr size_t kBufferCapacity =
    size_t{256} * 1024;  // body bytes held before the transfer pauses
// After this many hops FollowRedirects stops and returns success, leaving the last redirect
// response as the answer.
constexpr int kMaxRedirects = 20;
// Caps each poll, so Drive rechecks cancellation and idle time-outs at least once a second even
// when no socket event arrives.
constexpr long kMaxPollMs = 1000;

// The request whose libcurl calls run on this thread right now; socket closes (which libcurl
// may run on behalf of any handle of the shared cache) report to it.
thread_local Request* tActiveRequest = nullptr;

// Sets tActiveRequest for the lifetime of the scope and restores the previous value afterwards, so
// nested scopes on one thread unwind correctly.
class ActiveScope {
  public:
    explicit ActiveScope(Request* request) : FPrevious(tActiveRequest) { tActiveRequest = request; }
    ~ActiveScope() { tActiveRequest = FPrevious; }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

  private:
    Request* FPrevious;
};

bool IsHttps(std::string_view url) {
    // The check is case-sensitive. It only serves the downgrade test in RedirectTarget.
    return url.substr(0, 8) == "https://";
}

// Decides whether credentials and the Authorization and Cookie headers go with a hop.
bool SameHost(std::string_view a, std::string_view b) {
    return SameHeaderName(a, b);
}

// Percent-escapes bytes that cannot stand in a request target.
std::string EscapeObject(std::string_view object) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // A target without a leading slash gets one: "" becomes "/", and "a b" becomes "/a%20b".
    if (object.empty() || object.front() != '/') out += '/';
    for (const char ch : object) {
        const auto c = static_cast<unsigned char>(ch);
        // Control bytes, space, DEL and bytes above 0x7F are escaped, as are the listed
        // characters. For example, 0xC3 becomes "%C3". '%' passes unchanged, so an already escaped
        // sequence is not escaped twice.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// Replaces each space with %20, because ResolveUrl lets libcurl accept spaces and the URL text it
// returns may still hold them.
std::string SpacesEscaped(std::string_view url) {
    std::string out;
    for (const char c : url) {
        if (c == ' ') {
            out += "%20";
        } else {
            out += c;
        }
    }
    return out;
}

// Resolves location against base; fills the absolute URL (without fragment), its scheme and
// host. False when it cannot be resolved.
bool ResolveUrl(const std::string& base, const std::string& location, std::string& url,
                std::string& scheme, std::string& host) {
    CURLU* u = curl_url();
    if (u == nullptr) return false;
    // Setting a second URL on the same handle resolves it relative to the first.
    // NON_SUPPORT_SCHEME lets a foreign scheme parse, so RedirectTarget can reject it by name.
    bool ok = curl_url_set(u, CURLUPART_URL, base.c_str(), CURLU_ALLOW_SPACE) == CURLUE_OK &&
              curl_url_set(u, CURLUPART_URL, location.c_str(),
                           CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    if (ok) curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0);
    char* text = nullptr;
    char* schemeText = nullptr;
    char* hostText = nullptr;
    ok = ok && curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_SCHEME, &schemeText, 0) == CURLUE_OK &&
         curl_url_get(u, CURLUPART_HOST, &hostText, 0) == CURLUE_OK;
    if (ok) {
        url = SpacesEscaped(text);
        scheme = schemeText;
        host = hostText;
    }
    // The three parts are freed on every path; those never filled are still null.
    curl_free(text);
    curl_free(schemeText);
    curl_free(hostText);
    curl_url_cleanup(u);
    return ok;
}

// Maps the predefined query levels to header names. Any other level returns null, which Query
// turns into ERROR_INVALID_PARAMETER.
const char* QueryHeaderName(DWORD level) {
    switch (level) {
        case HTTP_QUERY_CONTENT_TYPE:
            return "Content-Type";
        case HTTP_QUERY_CONTENT_LENGTH:
            return "Content-Length";
        case HTTP_QUERY_CONTENT_LANGUAGE:
            return "Content-Language";
        case HTTP_QUERY_DATE:
            return "Date";
        case HTTP_QUERY_EXPIRES:
            return "Expires";
        case HTTP_QUERY_LAST_MODIFIED:
            return "Last-Modified";
        case HTTP_QUERY_CONTENT_ENCODING:
            return "Content-Encoding";
        case HTTP_QUERY_LOCATION:
            return "Location";
        case HTTP_QUERY_WWW_AUTHENTICATE:
            return "WWW-Authenticate";
        case HTTP_QUERY_PROXY_AUTHENTICATE:
            return "Proxy-Authenticate";
        case HTTP_QUERY_ACCEPT_RANGES:
            return "Accept-Ranges";
        case HTTP_QUERY_SET_COOKIE:
            return "Set-Cookie";
        case HTTP_QUERY_CONTENT_RANGE:
            return "Content-Range";
        case HTTP_QUERY_ETAG:
            return "ETag";
        default:
            return nullptr;
    }
}

// Families other than IPv4 and IPv6 yield an empty string. Sixty-four bytes hold the longest IPv6
// text form.
std::string AddressText(const struct curl_sockaddr* address) {
    char text[64] = {};
    if (address->family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address->addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (address->family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return text;
}

}  // namespace

// An empty verb becomes GET. The object is escaped once, here, and every hop's base URL uses that
// escaped form. Credentials start from the connection's and can be changed per request through
// SetOption.
Request::Request(std::shared_ptr<Connection> connection, std::string verb, std::string object,
                 std::string referrer, std::string accept, DWORD flags, void* context)
    : FConnection(std::move(connection)),
      FVerb(verb.empty() ? std::string("GET") : std::move(verb)),
      FObject(EscapeObject(object)),
      FReferrer(std::move(referrer)),
      FAccept(std::move(accept)),
      FFlags(flags),
      FContext(context),
      FUser(FConnection->User()),
      FPassword(FConnection->Password()) {
    // Time-outs start from the connection's defaults; SetOption can override them for this request
    // only.
    FTimeouts.CopyFrom(FConnection->DefaultTimeouts);
}

Request::~Request() {
    FClosed.store(true);  // no notice from here on: the caller may already be gone
    const detail::LibcurlCall inside;
    // With no active request on the thread, sockets closed during cleanup report to nobody.
    const ActiveScope active(nullptr);
    // The easy handle leaves the multi handle before either is cleaned up.
    if (FInMulti) curl_multi_remove_handle(FMulti, FEasy);
    if (FEasy != nullptr) {
        curl_easy_cleanup(FEasy);
        detail::LibcurlObjectDestroyed();
    }
    if (FMulti != nullptr) {
        curl_multi_cleanup(FMulti);
        detail::LibcurlObjectDestroyed();
    }
    curl_slist_free_all(FHeaderSlist);
}

// Must succeed before any send: Drive, Wake and StartHop all use FMulti.
bool Request::Init() {
    FMulti = curl_multi_init();
    if (FMulti == nullptr) return false;
    detail::LibcurlObjectCreated();
    return true;
}

void Request::Close() {
    // The flag is set first, so the Drive woken by curl_multi_wakeup sees Cancelled on its next
    // pass.
    FClosed.store(true);
    Wake();
}

void Request::Wake() {
    if (FMulti != nullptr) curl_multi_wakeup(FMulti);
}

bool Request::Cancelled() const {
    return FClosed.load() || FConnection->Closed();
}

// Notices are dropped once the request is closed; otherwise they go to the session's owner along
// with this handle and its context.
void Request::Notify(DWORD status, const void* info, DWORD length) {
    if (FClosed.load()) return;
    FConnection->Owner()->Notify(this, FContext, status, const_cast<void*>(info), length);
}

// ---- Options and headers ----

bool Request::SetOption(DWORD option, const void* buffer, DWORD length) {
    // Takes at most length bytes and stops at the first NUL. A null buffer gives an empty string.
    auto text = [&] {
        const char* chars = static_cast<const char*>(buffer);
        return chars == nullptr ? std::string() : std::string(chars, strnlen(chars, length));
    };
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
        case INTERNET_OPTION_SEND_TIMEOUT:
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
        case INTERNET_OPTION_SECURITY_FLAGS: {
            // Only the first DWORD is read. memcpy avoids any assumption about the buffer's
            // alignment.
            if (buffer == nullptr || length < sizeof(DWORD)) {
                return detail::Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
            }
            DWORD value = 0;
            std::memcpy(&value, buffer, sizeof value);
            if (option == INTERNET_OPTION_SECURITY_FLAGS) {
                FSecurityFlags = value;
            } else {
                FTimeouts.Set(option, value);
            }
            return true;
        }
        case INTERNET_OPTION_USERNAME:
            FUser = text();
            return true;
        case INTERNET_OPTION_PASSWORD:
            FPassword = text();
            return true;
        case INTERNET_OPTION_PROXY_USERNAME:
            FProxyUser = text();
            return true;
        case INTERNET_OPTION_PROXY_PASSWORD:
            FProxyPassword = text();
            return true;
        default:
            return detail::Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

bool Request::QueryOption(DWORD option, void* buffer, DWORD& length) {
    DWORD value = 0;
    if (option == INTERNET_OPTION_SECURITY_FLAGS) {
        value = FSecurityFlags;
    } else if (!FTimeouts.Get(option, value)) {
        return detail::Fail(ERROR_INTERNET_INVALID_OPTION);
    }
    // With no buffer or too small a buffer, length reports the size needed (four bytes), so the
    // caller can ask again.
    if (buffer == nullptr || length < sizeof value) {
        length = sizeof value;
        return detail::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &value, sizeof value);
    length = sizeof value;
    return true;
}

bool Request::AddHeaders(std::string_view text, DWORD modifiers) {
    DWORD error = ERROR_SUCCESS;
    // These headers persist across sends, unlike the headers passed to each send, which BeginSend
    // replaces every time.
    if (!FHeaders.Apply(text, modifiers, error)) return detail::Fail(error);
    return true;
}

// ---- Sending ----

std::string Request::BaseUrl() const {
    const bool secure = (FFlags & INTERNET_FLAG_SECURE) != 0;
    std::string host = FConnection->Host();
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    const INTERNET_PORT defaultPort =
        secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    const INTERNET_PORT port = FConnection->Port() == 0 ? defaultPort : FConnection->Port();
    std::string url = secure ? "https://" : "http://";
    url += host;
    if (port != defaultPort) url += ":" + std::to_string(port);
    return url + FObject;
}

// Clears every per-hop flag and the body buffer, so nothing from a previous response leaks into
// the next hop.
void Request::ResetResponse() {
    FResponse.Clear();
    FHeadersFinal = FPendingFinal = FDone = FDiscard = FPaused = false;
    FConnected = FRequestSent = FNewConnection = FResolvedRaised = false;
    FResult = CURLE_OK;
    FBytesOut = FBodyOut = 0;
    FBuffer.clear();
    FReadPos = 0;
}

bool Request::BeginSend(std::string_view headers) {
    if (Cancelled()) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (FConnection->Owner()->Offline()) return detail::Fail(ERROR_INTERNET_DISCONNECTED);
    std::vector<HeaderLine> extra;
    // Headers are parsed before StopTransfer, so a bad header list leaves the current transfer
    // untouched.
    if (!ParseHeaderLines(headers, extra)) return detail::Fail(ERROR_HTTP_INVALID_HEADER);
    StopTransfer();
    FSendHeaders = std::move(extra);
    // A redirect may have changed FMethod to GET, so each send starts again from the verb.
    FMethod = FVerb;
    FBody.clear();
    FUpload = FUploadStarted = false;
    FUploadData.clear();
    FUploadOffset = 0;
    FUploadTotal = 0;
    FUrl = BaseUrl();
    return true;
}

bool Request::Send(std::string_view headers, std::string_view body) {
    const detail::LibcurlCall inside;
    if (!BeginSend(headers)) return false;
    // CURLOPT_POSTFIELDS points into FBody instead of copying it, so FBody must stay unchanged for
    // the whole transfer.
    FBody = std::string(body);
    // Each step records its own error when it fails; redirects are followed only after the first
    // final answer.
    return StartHop() && AwaitAnswer() && FollowRedirects();
}

bool Request::AwaitAnswer() {
    // Drive also returns true when the transfer ends without a final answer. In that case the
    // error comes from libcurl's result.
    if (!Drive([this] { return FHeadersFinal; })) return false;
    if (FHeadersFinal) return true;
    const DWORD error = TransferError();
    StopTransfer();
    return detail::Fail(error);
}

bool Request::FollowRedirects() {
    for (int redirects = 0;; ++redirects) {
        std::string target;
        // A response that is not a followable redirect, or the twentieth redirect, ends the loop
        // as the answer.
        if (redirects >= kMaxRedirects || !RedirectTarget(target)) return true;
        Notify(INTERNET_STATUS_REDIRECT, target.c_str(), static_cast<DWORD>(target.size() + 1));
        detail::RethrowHeldThreadExit();
        // The redirect's body is drained before the next hop starts from its new URL.
        if (!DrainBody()) return false;
        ApplyRedirectMethod(FResponse.StatusCode());
        FUrl = target;
        if (!StartHop() || !AwaitAnswer()) return false;
    }
}

// ---- Uploads ----

bool Request::SendEx(std::string_view headers, uint64_t total) {
    const detail::LibcurlCall inside;
    if (!BeginSend(headers)) return false;
    FUpload = true;
    // The total becomes the body size sent to the server, and Write refuses to go past it.
    FUploadTotal = total;
    if (!StartHop()) return false;
    // Started: connected and the request head on its way (or already answered).
    if (!Drive([this] { return FReadPaused || FHeadersFinal; })) return false;
    // The transfer failed before any data was written, for example because the connection could
    // not be made.
    if (FDone && !FHeadersFinal && FResult != CURLE_OK) {
        const DWORD error = TransferError();
        StopTransfer();
        return detail::Fail(error);
    }
    FUploadStarted = true;
    return true;
}

bool Request::Write(const void* buffer, DWORD count, DWORD& written) {
    written = 0;
    const detail::LibcurlCall inside;
    if (Cancelled()) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!FUploadStarted) return detail::Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (count == 0) return true;
    // For example, with a total of 10 and 6 bytes written, a write of 5 gives 11 > 10 and is
    // rejected. All written bytes stay in FUploadData, so OnSeek can rewind into them.
    if (FUploadData.size() + count > FUploadTotal) return detail::Fail(ERROR_INVALID_PARAMETER);
    // The server ended the transfer without a final answer, so further data has nowhere to go.
    if (FDone && !FHeadersFinal) return detail::Fail(TransferError());
    FUploadData.append(static_cast<const char*>(buffer), count);
    Touch();
    ResumeReading();
    // Returns once libcurl has taken every written byte, or once the server has answered before
    // taking them all.
    if (!Drive([this] { return FUploadOffset >= FUploadData.size() || FHeadersFinal; })) {
        return false;
    }
    if (FDone && !FHeadersFinal && FResult != CURLE_OK) return detail::Fail(TransferError());
    written = count;
    return true;
}

bool Request::EndUpload() {
    const detail::LibcurlCall inside;
    if (Cancelled()) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!FUploadStarted) return detail::Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    // Cleared first, so any Write after this point fails with the wrong-state error.
    FUploadStarted = false;
    // Lets OnRead run again. Once the offset reaches the declared total it returns 0, which ends
    // the body.
    ResumeReading();
    if (!AwaitAnswer()) return false;
    // Credentials given after the upload started were not offered: the caller sends again.
    const int status = FResponse.StatusCode();
    const bool noAuth = (FFlags & INTERNET_FLAG_NO_AUTH) != 0;
    if (!noAuth && ((status == 401 && !FHopHasCredentials && !FUser.empty()) ||
                    (status == 407 && !FHopHasProxyCredentials && !FProxyUser.empty()))) {
        // The server asked for credentials that are set now but were not offered on this hop.
        return detail::Fail(ERROR_INTERNET_FORCE_RETRY);
    }
    return FollowRedirects();
}

void Request::ResumeReading() {
    // Only a transfer that OnRead paused needs resuming, and only while it is still in the multi
    // handle.
    if (!FReadPaused || !FInMulti) return;
    FReadPaused = false;
    // curl_easy_pause may run callbacks at once, so the request is made active for any socket
    // close they cause.
    const ActiveScope active(this);
    curl_easy_pause(FEasy, CURLPAUSE_CONT);
    detail::RethrowHeldThreadExit();
}

bool Request::StartHop() {
    StopTransfer();
    ResetResponse();
    std::string ignoredUrl, scheme, host;
    // Resolving the URL against itself only parses it, to get the scheme and host this hop needs.
    if (!ResolveUrl(FUrl, FUrl, ignoredUrl, scheme, host)) {
        return detail::Fail(ERROR_INTERNET_INVALID_URL);
    }
    FHopHost = host;
    const ActiveScope active(this);
    // A fresh easy handle per hop: curl_easy_reset after a stopped transfer leaks in libcurl
    // 7.88, and nothing of the last hop may carry over anyway (connections and cookies live in
    // the session's share).
    if (FEasy != nullptr) {
        curl_easy_cleanup(FEasy);
        detail::LibcurlObjectDestroyed();
    }
    FEasy = curl_easy_init();
    if (FEasy == nullptr) return detail::Fail(ERROR_INTERNET_INTERNAL_ERROR);
    detail::LibcurlObjectCreated();
    ConfigureHop(scheme, host);
    if (curl_multi_add_handle(FMulti, FEasy) != CURLM_OK) {
        return detail::Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
    // Set only after the add succeeds, so StopTransfer and the destructor remove only a handle
    // that was added. Touch starts the idle clock for this hop.
    FInMulti = true;
    Touch();
    return true;
}

curl_slist* Request::BuildHeaderList(bool sameHost) const {
    std::vector<HeaderLine> lines;
    // Headers go out in this order: Accept, then the persistent headers, then the headers of this
    // send.
    if (!FAccept.empty()) lines.push_back({"Accept", FAccept});
    for (const auto* source : {&FHeaders.Lines(), &FSendHeaders}) {
        for (const HeaderLine& line : *source) {
            // Credentials and cookies given as headers stay with the host they were meant for.
            if (!sameHost && (SameHeaderName(line.Name, "Authorization") ||
                              SameHeaderName(line.Name, "Cookie"))) {
                continue;
            }
            lines.push_back(line);
        }
    }
    auto has = [&](std::string_view name) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const HeaderLine& l) { return SameHeaderName(l.Name, name); });
    };
    if ((FFlags & (INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE)) != 0) {
        // Added only when the caller did not supply them.
        if (!has("Pragma")) lines.push_back({"Pragma", "no-cache"});
        if (!has("Cache-Control")) lines.push_back({"Cache-Control", "no-cache"});
    }
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const HeaderLine& line : lines) {
        // "Name;" sends a header with an empty value ("Name:" would remove one of libcurl's).
        texts.push_back(line.Value.empty() ? line.Name + ";" : line.Name + ": " + line.Value);
    }
    // libcurl's own defaults that this layer does not send.
    for (const char* name : {"Accept", "Expect", "Content-Type"}) {
        if (!has(name)) texts.push_back(std::string(name) + ":");
    }
    curl_slist* list = nullptr;
    for (const std::string& text : texts) {
        curl_slist* next = curl_slist_append(list, text.c_str());
        // Stops at the first failed append and returns the list built so far.
        if (next == nullptr) break;
        list = next;
    }
    return list;
}

void Request::ConfigureHop(const std::string& scheme, const std::string& host) {
    CURL* e = FEasy;
    // Compared with the connection's own host, so credentials stop going out once a redirect
    // leaves it.
    const bool sameHost = SameHost(host, FConnection->Host());
    const bool noAuth = (FFlags & INTERNET_FLAG_NO_AUTH) != 0;

    curl_easy_setopt(e, CURLOPT_URL, FUrl.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, FConnection->Owner()->Share());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps sequences such as "/../" as given instead of letting libcurl squash them.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    // Redirects are followed by FollowRedirects, which raises the redirect notice and changes the
    // method itself.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A proxy's CONNECT response never reaches OnHeader, so it cannot be taken for the server's
    // answer.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    const std::string& agent = FConnection->Owner()->Agent();
    if (!agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    if (!FReferrer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, FReferrer.c_str());

    curl_slist_free_all(FHeaderSlist);
    FHeaderSlist = BuildHeaderList(sameHost);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, FHeaderSlist);

    // For example, PUT with a body becomes POST data sent under the custom verb PUT. DELETE
    // without a body sets only the custom verb, and HEAD asks for no body.
    if (FUpload) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FUploadTotal));
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Request::OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Request::OnSeek);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, this);
        if (FMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, FMethod.c_str());
    } else if (FMethod == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (FMethod == "GET" && FBody.empty()) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (FMethod == "POST" || !FBody.empty()) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, FBody.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(FBody.size()));
        if (FMethod != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, FMethod.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, FMethod.c_str());
    }

    const DWORD connectTimeout = FTimeouts.Connect.load();
    // Zero and all ones both mean no limit of this layer's own, leaving libcurl's default.
    if (connectTimeout != 0 && connectTimeout != 0xFFFFFFFF) {
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Request::OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    // The debug routine is only called in verbose mode, and OnDebug needs it to count the bytes
    // sent.
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    // Runs once a connection is ready, before each request goes out on it, including on a reused
    // connection.
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Request::OnPrereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_FUNCTION, &Request::OnResolverStart);
    curl_easy_setopt(e, CURLOPT_RESOLVER_START_DATA, this);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &Request::OnOpenSocket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
    // Connections outlive requests in the session's cache, so the close routine gets no
    // pointer to this request; it reports to whichever request is active on the thread.
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETFUNCTION, &Request::OnCloseSocket);
    curl_easy_setopt(e, CURLOPT_CLOSESOCKETDATA, nullptr);

    // The cookie engine, in memory, with the session's cookies.
    if ((FFlags & INTERNET_FLAG_NO_COOKIES) == 0) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    // Without KEEP_CONNECTION, each connection is closed after its transfer and not returned to
    // the cache.
    if ((FFlags & INTERNET_FLAG_KEEP_CONNECTION) == 0)
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);

    // Proxy.
    const std::optional<std::string> proxy = FConnection->Owner()->ProxyFor(scheme, host);
    // With no value, CURLOPT_PROXY stays unset, libcurl picks its own proxy setting, and a proxy
    // is assumed. An empty string turns the proxy off. For example, "" gives FHopUsesProxy false,
    // while "p:8080" gives true.
    FHopUsesProxy = !proxy || !proxy->empty();
    if (proxy) curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
    FHopHasProxyCredentials = !noAuth && FHopUsesProxy && !FProxyUser.empty();
    if (FHopHasProxyCredentials) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, FProxyUser.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, FProxyPassword.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
    }

    // Server credentials: offered when the server asks, and only to the host they are for.
    FHopHasCredentials = !noAuth && sameHost && (!FUser.empty() || !FPassword.empty());
    // A password alone is enough to offer credentials, even with an empty user name.
    if (FHopHasCredentials) {
        curl_easy_setopt(e, CURLOPT_USERNAME, FUser.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, FPassword.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }

    // TLS: full checks unless a flag lifts one. A leniently verified connection is neither
    // taken from nor left in the cache, and its TLS session is not resumed by strict requests.
    if (scheme == "https") {
        const std::string caFile = detail::CertificateAuthorityFile();
        // An empty result leaves libcurl's built-in certificate authority setting in place.
        if (!caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        }
        const DWORD lenient = (FSecurityFlags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) |
                              (FFlags & (INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                                         INTERNET_FLAG_IGNORE_CERT_DATE_INVALID));
        if ((lenient & INTERNET_FLAG_IGNORE_CERT_CN_INVALID) != 0) {
            // Skips only the host name check; the chain is still verified unless the flags below
            // also lift it.
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        }
        if ((lenient &
             (SECURITY_FLAG_IGNORE_UNKNOWN_CA | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID)) != 0) {
            // InstallLenientVerify gets the security and date flags, so it can accept an unknown
            // authority or an expired date.
            curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Request::OnSslContext);
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
        }
        if (lenient != 0) {
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        }
    }
}

template <class Goal>
bool Request::Drive(Goal goal) {
    // For example, with a receive time-out of 30000 ms and 29500 ms idle, the next poll waits at
    // most 500 ms; at 30000 ms idle the transfer stops with a time-out.
    const ActiveScope active(this);
    for (;;) {
        if (Cancelled()) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
        if (!FInMulti) {
            // Nothing left to drive: the transfer was stopped.
            return goal() || FDone ? true : detail::Fail(ERROR_INTERNET_CONNECTION_ABORTED);
        }
        int running = 0;
        curl_multi_perform(FMulti, &running);
        detail::RethrowHeldThreadExit();
        CollectMessages();
        if (goal() || FDone) return true;
        // Before the connection is up, libcurl's connect time-out rules; then the send and
        // receive time-outs count the time without progress.
        const DWORD limit = !FConnected     ? 0
                            : !FRequestSent ? FTimeouts.Send.load()
                                            : FTimeouts.Receive.load();
        long waitMs = kMaxPollMs;
        if (limit != 0 && limit != 0xFFFFFFFF) {
            const auto idle =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FLastActivity)
                    .count();
            if (idle >= static_cast<long>(limit)) {
                StopTransfer();
                // FDone and FResult are set, so a later Read or TransferError also reports the
                // time-out.
                FDone = true;
                FResult = CURLE_OPERATION_TIMEDOUT;
                return detail::Fail(ERROR_INTERNET_TIMEOUT);
            }
            waitMs = std::min<long>(waitMs, static_cast<long>(limit) - idle);
        }
        if (!WaitForActivity(waitMs)) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    }
}

bool Request::WaitForActivity(long milliseconds) {
    WaitHooks* hooks = detail::ThreadWaitHooks();
    if (hooks == nullptr) {
        // Without thread hooks, the wait can end only on socket activity, a wakeup or the time
        // limit.
        curl_multi_poll(FMulti, nullptr, 0, static_cast<int>(milliseconds), nullptr);
        return true;
    }
    CURLM* multi = FMulti;
    // The hooks get a way to cut the wait short. EndWait returning false means the wait was
    // interrupted, which counts as a cancellation.
    hooks->BeginWait([multi] { curl_multi_wakeup(multi); });
    curl_multi_poll(FMulti, nullptr, 0, static_cast<int>(milliseconds), nullptr);
    return hooks->EndWait();
}

void Request::CollectMessages() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(FMulti, &queued)) {
        // Messages for other handles, or of other kinds, are skipped.
        if (message->msg != CURLMSG_DONE || message->easy_handle != FEasy) continue;
        FDone = true;
        FResult = message->data.result;
        // A 401/407 that libcurl did not answer itself is the answer.
        if (FPendingFinal) {
            FPendingFinal = false;
            FHeadersFinal = true;
        }
    }
}

// The easy handle stays allocated; the next StartHop or the destructor frees it.
void Request::StopTransfer() {
    if (!FInMulti) return;
    const ActiveScope active(this);
    curl_multi_remove_handle(FMulti, FEasy);
    FInMulti = false;
    FPaused = false;
}

void Request::ResumeIfRoom() {
    // The gap between pausing at full and resuming below half means the transfer does not stop and
    // start on every small read. For example, after a pause at 256 KiB it resumes once fewer than
    // 128 KiB remain unread.
    if (!FPaused || !FInMulti || Buffered() >= kBufferCapacity / 2) return;
    FPaused = false;
    const ActiveScope active(this);
    curl_easy_pause(FEasy, CURLPAUSE_CONT);
}

bool Request::RedirectTarget(std::string& target) const {
    if ((FFlags & INTERNET_FLAG_NO_AUTO_REDIRECT) != 0) return false;
    const int status = FResponse.StatusCode();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        return false;
    }
    const std::string* location = FResponse.Find("Location", 0);
    if (location == nullptr || location->empty()) return false;
    std::string url, scheme, host;
    // Location is resolved against the current hop's URL, so a relative target such as "/next"
    // keeps the current host.
    if (!ResolveUrl(FUrl, *location, url, scheme, host)) return false;
    if (scheme != "http" && scheme != "https") return false;
    // Leaving TLS for plain HTTP needs the caller's consent.
    if (IsHttps(FUrl) && scheme == "http" &&
        (FFlags & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP) == 0) {
        return false;
    }
    target = url;
    return true;
}

void Request::ApplyRedirectMethod(int status) {
    // POST with 302 becomes GET and drops its body; PUT with 307 keeps its method and body. HEAD
    // stays HEAD even after 303.
    const bool toGet = (status == 303 && FMethod != "HEAD") ||
                       ((status == 301 || status == 302) && FMethod == "POST");
    if (toGet) {
        FMethod = "GET";
        FBody.clear();
        FUpload = false;
    }
    FUploadOffset = 0;  // a kept upload body goes out again from its start
}

bool Request::DrainBody() {
    // The redirect's own body is read and dropped so that its connection can be used again.
    FDiscard = true;
    FBuffer.clear();
    FReadPos = 0;
    ResumeIfRoom();
    // A goal that is never met runs the transfer until libcurl reports it done.
    if (!Drive([] { return false; })) return false;
    StopTransfer();
    return true;
}

bool Request::IsAuthRetryCandidate(int status) const {
    // Only when credentials were offered on this hop can libcurl answer the challenge itself, so
    // the headers wait as pending.
    return (status == 401 && FHopHasCredentials) || (status == 407 && FHopHasProxyCredentials);
}

// Maps libcurl's result for the last transfer to an error code. Results not listed count as an
// aborted connection.
DWORD Request::TransferError() const {
    switch (FResult) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT:
            return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verifyResult = 0;
            curl_easy_getinfo(FEasy, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
            return detail::VerifyResultError(verifyResult);
        }
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
            return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
            return ERROR_HTTP_INVALID_SERVER_RESPONSE;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            return ERROR_INTERNET_CONNECTION_RESET;
        case CURLE_URL_MALFORMAT:
            return ERROR_INTERNET_INVALID_URL;
        default:
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// ---- Reading ----

bool Request::Query(DWORD infoLevel, void* buffer, DWORD& length, DWORD* index) {
    if (!FHeadersFinal) return detail::Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    const bool asNumber = (infoLevel & HTTP_QUERY_FLAG_NUMBER) != 0;
    // The low 16 bits hold the level; modifier flags such as HTTP_QUERY_FLAG_NUMBER sit above
    // them.
    const DWORD level = infoLevel & 0xFFFF;
    // The index picks among repeated headers and is advanced on success, so a loop reads each
    // instance in turn.
    const size_t instance = index != nullptr ? *index : 0;
    std::string value;
    bool found = true;
    switch (level) {
        case HTTP_QUERY_STATUS_CODE:
            value = FResponse.StatusCodeText();
            found = instance == 0;
            break;
        case HTTP_QUERY_STATUS_TEXT:
            value = FResponse.StatusText();
            found = instance == 0;
            break;
        case HTTP_QUERY_VERSION:
            value = FResponse.Version();
            found = instance == 0;
            break;
        case HTTP_QUERY_RAW_HEADERS_CRLF:
            value = FResponse.RawCRLF();
            found = instance == 0;
            break;
        case HTTP_QUERY_RAW_HEADERS:
            value = FResponse.RawZero();
            found = instance == 0;
            break;
        default: {
            std::string name;
            if (level == HTTP_QUERY_CUSTOM) {
                if (buffer == nullptr) return detail::Fail(ERROR_INVALID_PARAMETER);
                name.assign(static_cast<const char*>(buffer),
                            strnlen(static_cast<const char*>(buffer), length));
            } else if (const char* known = QueryHeaderName(level)) {
                name = known;
            } else {
                return detail::Fail(ERROR_INVALID_PARAMETER);
            }
            const std::string* header = FResponse.Find(name, instance);
            found = header != nullptr;
            if (found) value = *header;
        }
    }
    if (!found) return detail::Fail(ERROR_HTTP_HEADER_NOT_FOUND);
    if (asNumber) {
        if (value.empty() ||
            !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return detail::Fail(ERROR_HTTP_INVALID_HEADER);
        }
        // Only the first ten digits are parsed, so stoull cannot overflow.
        const auto number = static_cast<DWORD>(std::stoull(value.substr(0, 10)));
        if (buffer == nullptr || length < sizeof number) {
            length = sizeof number;
            return detail::Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, &number, sizeof number);
        length = sizeof number;
    } else {
        // The buffer must hold the text plus a NUL. For "text/html" (9 bytes), a length of 9 fails
        // and is set to 10; a length of 10 succeeds and is set to 9.
        if (buffer == nullptr || value.size() + 1 > length) {
            length = static_cast<DWORD>(value.size() + 1);
            return detail::Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        std::memcpy(buffer, value.data(), value.size());
        static_cast<char*>(buffer)[value.size()] = '\0';
        length = static_cast<DWORD>(value.size());
    }
    if (index != nullptr) ++*index;
    return true;
}

bool Request::Read(void* buffer, DWORD toRead, DWORD& read) {
    read = 0;
    const detail::LibcurlCall inside;
    if (Cancelled()) return detail::Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (!FHeadersFinal) return detail::Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (toRead == 0) return true;
    Touch();  // time the caller spent away is not the server's silence
    for (;;) {
        if (Buffered() > 0) {
            const size_t count = std::min<size_t>(toRead, Buffered());
            std::memcpy(buffer, FBuffer.data() + FReadPos, count);
            FReadPos += count;
            // A fully read buffer is reset. Once more than half the capacity has been consumed,
            // the read prefix is erased, so the buffer does not keep growing.
            if (FReadPos == FBuffer.size()) {
                FBuffer.clear();
                FReadPos = 0;
            } else if (FReadPos >= kBufferCapacity / 2) {
                FBuffer.erase(0, FReadPos);
                FReadPos = 0;
            }
            read = static_cast<DWORD>(count);
            ResumeIfRoom();
            detail::RethrowHeldThreadExit();
            return true;
        }
        // Success with read left at 0 marks the end of the body.
        if (FDone) return FResult == CURLE_OK ? true : detail::Fail(TransferError());
        if (!FInMulti) return detail::Fail(ERROR_INTERNET_CONNECTION_ABORTED);
        ResumeIfRoom();
        if (!Drive([this] { return Buffered() > 0; })) return false;
    }
}

// ---- libcurl callbacks ----

size_t Request::OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Request*>(userdata);
    const std::string_view line(data, size * count);
    self->Touch();
    const bool statusLine = line.substr(0, 5) == "HTTP/";
    if (self->FHeadersFinal && !statusLine) return line.size();  // trailers
    if (statusLine) {
        // Each status line starts a new response and undoes any earlier final or pending state.
        self->FHeadersFinal = self->FPendingFinal = false;
        self->FResponse.Start(line);
        return line.size();
    }
    // Lines that come before any status line are ignored.
    if (!self->FResponse.Started()) return line.size();
    const bool blank = line == "\r\n" || line == "\n";
    if (!blank) {
        self->FResponse.AddLine(line);
        return line.size();
    }
    self->FResponse.AddLine(line);
    const int status = self->FResponse.StatusCode();
    if (status >= 100 && status < 200) {
        self->FResponse.Clear();  // an interim response
        return line.size();
    }
    self->FResponse.Finish();
    const auto received = static_cast<DWORD>(self->FResponse.ReceivedBytes());
    self->Notify(INTERNET_STATUS_RESPONSE_RECEIVED, &received, sizeof received);
    // libcurl may answer this challenge with a new request, so the headers only count once OnWrite
    // receives the body or CollectMessages sees the end.
    if (self->IsAuthRetryCandidate(status)) {
        self->FPendingFinal = true;
    } else {
        self->FHeadersFinal = true;
    }
    return line.size();
}

size_t Request::OnWrite(char* data, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Request*>(userdata);
    const size_t bytes = size * count;
    self->Touch();
    // During DrainBody the redirect's body is accepted and thrown away.
    if (self->FDiscard) return bytes;
    if (self->FPendingFinal) {
        // libcurl passes on the body of a 401/407 only when it does not retry.
        self->FPendingFinal = false;
        self->FHeadersFinal = true;
    }
    // The size is checked before appending, so the buffer can exceed the capacity by up to one
    // chunk. A paused chunk is delivered again after the resume.
    if (self->Buffered() >= kBufferCapacity) {
        self->FPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    self->FBuffer.append(data, bytes);
    return bytes;
}

int Request::OnDebug(CURL*, curl_infotype type, char*, size_t size, void* userdata) {
    auto* self = static_cast<Request*>(userdata);
    // Counts only outgoing header and body bytes since the last OnPrereq. For example, with a
    // 100-byte body, 200 header bytes leave the body pending; after 100 data bytes the notice
    // reports 300.
    if (type != CURLINFO_HEADER_OUT && type != CURLINFO_DATA_OUT) return 0;
    self->Touch();
    self->FBytesOut += size;
    if (type == CURLINFO_DATA_OUT) self->FBodyOut += size;
    // A proxy's CONNECT goes out before the request's own start (the prerequisite call).
    if (self->FRequestSent || !self->FConnected) return 0;
    const uint64_t bodySize = self->FUpload ? self->FUploadTotal : self->FBody.size();
    const bool bodyPending = self->FMethod != "HEAD" && self->FBodyOut < bodySize;
    if (bodyPending) return 0;
    self->FRequestSent = true;
    const auto sent = static_cast<DWORD>(self->FBytesOut);
    self->Notify(INTERNET_STATUS_REQUEST_SENT, &sent, sizeof sent);
    self->Notify(INTERNET_STATUS_RECEIVING_RESPONSE);
    return 0;
}

size_t Request::OnRead(char* buffer, size_t size, size_t count, void* userdata) {
    auto* self = static_cast<Request*>(userdata);
    self->Touch();
    const size_t available = self->FUploadData.size() - self->FUploadOffset;
    if (available == 0) {
        // Returning 0 ends the upload body once the declared total has gone out.
        if (self->FUploadOffset >= self->FUploadTotal) return 0;
        self->FReadPaused = true;  // resumed by the next write
        // libcurl is paused until Write adds data and calls ResumeReading.
        return CURL_READFUNC_PAUSE;
    }
    const size_t n = std::min(available, size * count);
    std::memcpy(buffer, self->FUploadData.data() + self->FUploadOffset, n);
    self->FUploadOffset += n;
    return n;
}

int Request::OnSeek(void* userdata, curl_off_t offset, int origin) {
    auto* self = static_cast<Request*>(userdata);
    // Only absolute seeks into bytes already written are possible, so libcurl can rewind the body,
    // for example to send it again.
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<uint64_t>(offset) > self->FUploadData.size()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    self->FUploadOffset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

int Request::OnPrereq(void* userdata, char* primaryIp, char*, int, int) {
    auto* self = static_cast<Request*>(userdata);
    self->Touch();
    // Set by OnOpenSocket, so the connected notice comes only for a new socket, not for a reused
    // connection.
    if (self->FNewConnection) {
        self->FNewConnection = false;
        self->Notify(INTERNET_STATUS_CONNECTED_TO_SERVER, primaryIp,
                     static_cast<DWORD>(std::strlen(primaryIp) + 1));
    }
    self->FConnected = true;
    self->FRequestSent = false;
    // The counters restart for each request sent, so OnDebug decides when this request has gone
    // out.
    self->FBytesOut = self->FBodyOut = 0;
    self->Notify(INTERNET_STATUS_SENDING_REQUEST);
    return CURL_PREREQFUNC_OK;
}

int Request::OnResolverStart(void*, void*, void* userdata) {
    auto* self = static_cast<Request*>(userdata);
    // Re-arms the name-resolved notice for the first socket opened after this lookup.
    self->FResolvedRaised = false;
    self->Notify(INTERNET_STATUS_RESOLVING_NAME, self->FHopHost.c_str(),
                 static_cast<DWORD>(self->FHopHost.size() + 1));
    return 0;
}

curl_socket_t Request::OnOpenSocket(void* userdata, curlsocktype purpose,
                                    struct curl_sockaddr* address) {
    auto* self = static_cast<Request*>(userdata);
    // Only sockets for the transfer's own connections raise notices; every socket is opened with
    // close-on-exec.
    if (purpose == CURLSOCKTYPE_IPCXN) {
        const std::string text = AddressText(address);
        const auto length = static_cast<DWORD>(text.size() + 1);
        if (!self->FResolvedRaised) {
            self->FResolvedRaised = true;
            self->Notify(INTERNET_STATUS_NAME_RESOLVED, text.c_str(), length);
        }
        self->Notify(INTERNET_STATUS_CONNECTING_TO_SERVER, text.c_str(), length);
        self->FNewConnection = true;
        self->FConnected = false;
    }
    return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

int Request::OnCloseSocket(void*, curl_socket_t socket) {
    // The thread-local active request stands in for the missing callback data; with none set, the
    // close happens silently.
    Request* active = tActiveRequest;
    if (active != nullptr) active->Notify(INTERNET_STATUS_CLOSING_CONNECTION);
    const int result = close(socket);
    if (active != nullptr) active->Notify(INTERNET_STATUS_CONNECTION_CLOSED);
    return result;
}

CURLcode Request::OnSslContext(CURL*, void* sslctx, void* userdata) {
    const auto* self = static_cast<const Request*>(userdata);
    // Passes the date flag alongside the security flags, so one installer covers both lifted
    // checks.
    const DWORD flags =
        self->FSecurityFlags | (self->FFlags & INTERNET_FLAG_IGNORE_CERT_DATE_INVALID);
    return static_cast<CURLcode>(detail::InstallLenientVerify(sslctx, flags));
}

}  // namespace inet
