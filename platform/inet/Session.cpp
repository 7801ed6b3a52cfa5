// Session and connection handles (see Session.h).
#include "inet/Session.h"

#include "inet/Request.h"
#include "inet/Runtime.h"
#include "threads/Worker.h"

namespace inet {

// ---- Timeouts ----

void Timeouts::CopyFrom(const Timeouts& other) {
    // Each value is copied on its own, so the three do not form one atomic snapshot.
    Connect.store(other.Connect.load());
    Send.store(other.Send.load());
    Receive.store(other.Receive.load());
}

bool Timeouts::Set(DWORD option, DWORD value) {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            Connect.store(value);
            return true;
        case INTERNET_OPTION_SEND_TIMEOUT:
            Send.store(value);
            return true;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            Receive.store(value);
            return true;
        default:
            return false;
    }
}

bool Timeouts::Get(DWORD option, DWORD& value) const {
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            value = Connect.load();
            return true;
        case INTERNET_OPTION_SEND_TIMEOUT:
            value = Send.load();
            return true;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            value = Receive.load();
            return true;
        default:
            return false;
    }
}

// ---- Session ----

namespace {

// One "host:port" from a proxy text: either the whole text, or the "scheme=host:port" entry
// for the scheme (entries separated by ";" or blanks), or the first entry without a scheme.
std::string ProxyEntryFor(const std::string& proxy, const std::string& scheme) {
    std::string fallback;
    size_t pos = 0;
    while (pos < proxy.size()) {
        // A missing separator is clipped to the end; stepping one past it lets runs of separators
        // yield empty entries, which are skipped.
        const size_t end = std::min(proxy.find_first_of("; \t", pos), proxy.size());
        const std::string entry = proxy.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) continue;
        const size_t eq = entry.find('=');
        // With "a:8080 https=b:1", scheme "http" gets the fallback "a:8080", while scheme "https"
        // gets "b:1".
        if (eq == std::string::npos) {
            if (fallback.empty()) fallback = entry;
        } else if (entry.compare(0, eq, scheme) == 0) {
            return entry.substr(eq + 1);
        }
    }
    return fallback;
}

}  // namespace

Session::Session(std::string agent, DWORD accessType, std::string proxy, std::string proxyBypass,
                 DWORD flags)
    : FAgent(std::move(agent)),
      FAccessType(accessType),
      FProxy(std::move(proxy)),
      FBypass(proxyBypass),
      FFlags(flags) {
    // libcurl must be initialised before the share handle is created.
    detail::EnsureGlobalInit();
    FShare = curl_share_init();
    // When the share cannot be made FShare stays null, and the destructor then does nothing.
    if (FShare == nullptr) return;
    detail::LibcurlObjectCreated();
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &Session::LockShare);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &Session::UnlockShare);
    // The userdata is this Session, which lets the lock callbacks reach its per-kind mutexes.
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    // Connections, cookies, DNS results and TLS sessions are shared by every easy handle attached
    // to this share.
    for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_COOKIE,
                                      CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        curl_share_setopt(FShare, CURLSHOPT_SHARE, data);
    }
}

Session::~Session() {
    if (FShare == nullptr) return;
    // Every request holds the session, so no easy handle uses the share any more; the cached
    // connections are closed here.
    const detail::LibcurlCall inside;
    curl_share_cleanup(FShare);
    detail::LibcurlObjectDestroyed();
}

void Session::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* userptr) {
    // The requested access kind is ignored: every lock is exclusive on the mutex for that kind of
    // data.
    static_cast<Session*>(userptr)->FShareLocks[data].lock();
}

void Session::UnlockShare(CURL*, curl_lock_data data, void* userptr) {
    static_cast<Session*>(userptr)->FShareLocks[data].unlock();
}

std::optional<std::string> Session::ProxyFor(const std::string& scheme,
                                             const std::string& host) const {
    // An empty string means a direct connection, and loopback hosts never use a proxy.
    if (IsLoopbackHost(host)) return std::string();
    switch (FAccessType) {
        case INTERNET_OPEN_TYPE_PRECONFIG:
            // nullopt is returned only for the preconfigured access type.
            return std::nullopt;
        case INTERNET_OPEN_TYPE_PROXY: {
            if (FBypass.Matches(host)) return std::string();
            std::string entry = ProxyEntryFor(FProxy, scheme);
            if (entry.empty()) return std::string();
            if (entry.find("://") == std::string::npos) entry = "http://" + entry;
            return entry;
        }
        default:
            return std::string();
    }
}

INTERNET_STATUS_CALLBACK Session::SetCallback(INTERNET_STATUS_CALLBACK callback) {
    // The swap is atomic and returns the previous callback.
    return FCallback.exchange(callback);
}

void Session::Notify(void* handle, void* context, DWORD status, void* info, DWORD length) const {
    const INTERNET_STATUS_CALLBACK callback = FCallback.load();
    // A request without a context raises no notices.
    if (callback == nullptr || context == nullptr) return;
    try {
        callback(handle, context, status, info, length);
    } catch (const threads::ThreadExit&) {
        detail::HoldThreadExit();  // thrown again outside libcurl
    } catch (...) {
        // A notice handler's failure must never unwind through libcurl: it is dropped.
    }
}

void Session::Close() {
    // The mark is stored before waking, so a woken request already sees it.
    FClosed.store(true);
    WakeRequests();
}

void Session::WakeRequests() {
    // Strong references are taken under the mutex and Wake runs after it is released, which keeps
    // the requests alive without holding the lock during Wake.
    std::vector<std::shared_ptr<Request>> live;
    {
        const std::lock_guard lock(FRequestsMutex);
        for (const auto& weak : FRequests) {
            if (auto request = weak.lock()) live.push_back(std::move(request));
        }
    }
    for (const auto& request : live) request->Wake();
}

void Session::AddRequest(const std::weak_ptr<Request>& request) {
    const std::lock_guard lock(FRequestsMutex);
    // Expired entries are pruned on each add, so the list tracks only live requests plus those
    // that expired since.
    std::erase_if(FRequests, [](const std::weak_ptr<Request>& w) { return w.expired(); });
    FRequests.push_back(request);
}

// ---- Connection ----

Connection::Connection(std::shared_ptr<Session> session, std::string host, INTERNET_PORT port,
                       std::string user, std::string password, void* context)
    : FSession(std::move(session)),
      FHost(std::move(host)),
      FPort(port),
      FContext(context),
      FUser(std::move(user)),
      FPassword(std::move(password)) {
    // The connection copies the session's timeouts once; later changes to the session do not reach
    // it.
    DefaultTimeouts.CopyFrom(FSession->DefaultTimeouts);
}

void Connection::Close() {
    FClosed.store(true);
    // Every request of the session is woken, and each one checks the closed marks that apply to
    // it.
    FSession->WakeRequests();
}

void Connection::SetUser(std::string user) {
    // The credentials share one mutex, and the getters return copies so that callers never hold a
    // reference while another thread changes them.
    const std::lock_guard lock(FCredentialsMutex);
    FUser = std::move(user);
}

void Connection::SetPassword(std::string password) {
    const std::lock_guard lock(FCredentialsMutex);
    FPassword = std::move(password);
}

std::string Connection::User() const {
    const std::lock_guard lock(FCredentialsMutex);
    return FUser;
}

std::string Connection::Password() const {
    const std::lock_guard lock(FCredentialsMutex);
    return FPassword;
}

}  // namespace inet
