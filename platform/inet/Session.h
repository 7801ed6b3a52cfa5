// The session and connection handles: what InternetOpenA and InternetConnectA hold.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "inet/ProxyBypass.h"
#include "inet/WinInet.h"

namespace inet {

// Time-outs in milliseconds; 0 means no limit of this layer (connect: libcurl's own).
struct Timeouts {
    std::atomic<DWORD> Connect{60000};
    std::atomic<DWORD> Send{60000};
    std::atomic<DWORD> Receive{60000};

    void CopyFrom(const Timeouts& other);
    // Sets one of INTERNET_OPTION_CONNECT/SEND/RECEIVE_TIMEOUT; false for another option.
    bool Set(DWORD option, DWORD value);
    bool Get(DWORD option, DWORD& value) const;
};

class Session {
  public:
    Session(std::string agent, DWORD accessType, std::string proxy, std::string proxyBypass,
            DWORD flags);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& Agent() const { return FAgent; }
    bool Offline() const { return (FFlags & INTERNET_FLAG_OFFLINE) != 0; }
    CURLSH* Share() const { return FShare; }

    // The proxy for a URL of that scheme and host: nullopt = libcurl's environment handling,
    // "" = none, otherwise "http://host:port".
    std::optional<std::string> ProxyFor(const std::string& scheme, const std::string& host) const;

    INTERNET_STATUS_CALLBACK SetCallback(INTERNET_STATUS_CALLBACK callback);
    // Delivers a notice to the status routine, unless the context is nullptr; an exception from
    // the routine is discarded.
    void Notify(void* handle, void* context, DWORD status, void* info, DWORD length) const;

    // Closing: marks the session closed and wakes the blocked calls of its requests.
    void Close();
    bool Closed() const { return FClosed.load(); }
    void AddRequest(const std::weak_ptr<Request>& request);
    // Wakes the blocked calls of every live request opened from the session.
    void WakeRequests();

    Timeouts DefaultTimeouts;

  private:
    static void LockShare(CURL* handle, curl_lock_data data, curl_lock_access access,
                          void* userptr);
    static void UnlockShare(CURL* handle, curl_lock_data data, void* userptr);

    const std::string FAgent;
    const DWORD FAccessType;
    const std::string FProxy;
    const ProxyBypassList FBypass;
    const DWORD FFlags;
    std::atomic<INTERNET_STATUS_CALLBACK> FCallback{nullptr};
    std::atomic<bool> FClosed{false};
    CURLSH* FShare = nullptr;
    std::mutex FShareLocks[CURL_LOCK_DATA_LAST];  // one per kind of shared data
    std::mutex FRequestsMutex;
    std::vector<std::weak_ptr<Request>> FRequests;  // guarded by FRequestsMutex
};

class Connection {
  public:
    Connection(std::shared_ptr<Session> session, std::string host, INTERNET_PORT port,
               std::string user, std::string password, void* context);

    const std::shared_ptr<Session>& Owner() const { return FSession; }
    const std::string& Host() const { return FHost; }
    INTERNET_PORT Port() const { return FPort; }
    void* Context() const { return FContext; }
    bool Closed() const { return FClosed.load() || FSession->Closed(); }
    // Marks the connection closed and wakes the blocked calls of its requests.
    void Close();

    // Credentials given to InternetConnectA or set later as options; read by requests opened
    // afterwards.
    void SetUser(std::string user);
    void SetPassword(std::string password);
    std::string User() const;
    std::string Password() const;

    Timeouts DefaultTimeouts;

  private:
    const std::shared_ptr<Session> FSession;
    const std::string FHost;
    const INTERNET_PORT FPort;
    void* const FContext;
    std::atomic<bool> FClosed{false};
    mutable std::mutex FCredentialsMutex;
    std::string FUser, FPassword;  // guarded by FCredentialsMutex
};

}  // namespace inet
