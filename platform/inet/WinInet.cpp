// The WinInet-like operations: argument checks, handle creation and closing, and the hand-off
// to the session, connection and request objects.
#include "inet/WinInet.h"

#include <cstring>

#include "inet/Request.h"
#include "inet/Runtime.h"
#include "inet/Session.h"

namespace inet {

using detail::Fail;

namespace {

std::string JoinAcceptTypes(const std::vector<std::string>& types) {
    std::string out;
    for (const std::string& type : types) {
        if (type.empty()) continue;
        if (!out.empty()) out += ", ";
        out += type;
    }
    return out;
}

// The notice data is the handle pointer itself, passed by address together with its size.
void RaiseClosing(Session& session, void* handle, void* context) {
    session.Notify(handle, context, INTERNET_STATUS_HANDLE_CLOSING, &handle, sizeof handle);
}

}  // namespace

SessionPtr InternetOpenA(const std::string& agent, DWORD accessType, const std::string& proxy,
                         const std::string& proxyBypass, DWORD flags) {
    // Only the three known access types are accepted; any other value fails before a session is
    // built.
    if (accessType != INTERNET_OPEN_TYPE_PRECONFIG && accessType != INTERNET_OPEN_TYPE_DIRECT &&
        accessType != INTERNET_OPEN_TYPE_PROXY) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A named-proxy session needs a proxy name, while the bypass list may be empty.
    if (accessType == INTERNET_OPEN_TYPE_PROXY && proxy.empty()) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto session = std::make_shared<Session>(agent, accessType, proxy, proxyBypass, flags);
    // A session whose shared libcurl handle is null is dropped here and reported as an internal
    // error instead of being returned.
    if (session->Share() == nullptr) {
        Fail(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    return session;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallback(const SessionPtr& session,
                                                   INTERNET_STATUS_CALLBACK callback) {
    // With a null session the result is nullptr, the same as "no previous routine"; GetLastError
    // tells the two apart.
    if (!session) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return session->SetCallback(callback);
}

ConnectionPtr InternetConnectA(const SessionPtr& session, const std::string& host,
                               INTERNET_PORT port, const std::string& user,
                               const std::string& password, DWORD service, DWORD /*flags*/,
                               void* context) {
    // A closed session cannot open new connections.
    if (!session || session->Closed()) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An empty host is tested inside the same branch, so it reports ERROR_INTERNET_INVALID_URL
    // even when the service is also wrong.
    if (service != INTERNET_SERVICE_HTTP || host.empty()) {
        Fail(host.empty() ? ERROR_INTERNET_INVALID_URL : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto connection = std::make_shared<Connection>(session, host, port, user, password, context);
    // The raw pointer is the handle's identity in notices, and the notice data holds the address
    // of that pointer.
    void* handle = connection.get();
    session->Notify(handle, context, INTERNET_STATUS_HANDLE_CREATED, &handle, sizeof handle);
    // If the status routine threw the worker-thread layer's exit exception, it leaves here, and
    // the new connection is released with the local pointer.
    detail::RethrowHeldThreadExit();
    return connection;
}

RequestPtr HttpOpenRequestA(const ConnectionPtr& connection, const std::string& verb,
                            const std::string& object, const std::string& version,
                            const std::string& referrer,
                            const std::vector<std::string>& acceptTypes, DWORD flags,
                            void* context) {
    if (!connection || connection->Closed()) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // An empty version is accepted (meaning HTTP/1.1); any text other than the two listed versions
    // fails.
    if (!version.empty() && version != "HTTP/1.1" && version != "HTTP/1.0") {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto request = std::make_shared<Request>(connection, verb, object, referrer,
                                             JoinAcceptTypes(acceptTypes), flags, context);
    // A request that cannot set itself up is dropped and reported as an internal error, before it
    // is registered or announced.
    if (!request->Init()) {
        Fail(ERROR_INTERNET_INTERNAL_ERROR);
        return nullptr;
    }
    // The session keeps only a weak reference, so a later session close can wake this request
    // without keeping it alive.
    connection->Owner()->AddRequest(request);
    void* handle = request.get();
    request->Notify(INTERNET_STATUS_HANDLE_CREATED, &handle, sizeof handle);
    detail::RethrowHeldThreadExit();
    return request;
}

bool InternetSetOptionA(const SessionPtr& handle, DWORD option, const void* buffer, DWORD length) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    // Session options are all DWORD time-outs: a shorter buffer fails, and a longer one has only
    // its first four bytes read.
    if (buffer == nullptr || length < sizeof(DWORD)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    // Timeouts::Set rejects every option except the three time-outs, so anything else fails with
    // ERROR_INTERNET_INVALID_OPTION.
    if (!handle->DefaultTimeouts.Set(option, value)) return Fail(ERROR_INTERNET_INVALID_OPTION);
    return true;
}

bool InternetSetOptionA(const ConnectionPtr& handle, DWORD option, const void* buffer,
                        DWORD length) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    // The text options are handled before the DWORD length check, so a null buffer sets an empty
    // credential.
    if (option == INTERNET_OPTION_USERNAME || option == INTERNET_OPTION_PASSWORD) {
        const char* chars = static_cast<const char*>(buffer);
        std::string text =
            chars == nullptr ? std::string() : std::string(chars, strnlen(chars, length));
        if (option == INTERNET_OPTION_USERNAME) {
            handle->SetUser(std::move(text));
        } else {
            handle->SetPassword(std::move(text));
        }
        // The new credential reaches only the requests opened after this call.
        return true;
    }
    if (buffer == nullptr || length < sizeof(DWORD)) return Fail(ERROR_INTERNET_BAD_OPTION_LENGTH);
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    if (!handle->DefaultTimeouts.Set(option, value)) return Fail(ERROR_INTERNET_INVALID_OPTION);
    return true;
}

bool InternetSetOptionA(const RequestPtr& handle, DWORD option, const void* buffer, DWORD length) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    return handle->SetOption(option, buffer, length);
}

bool InternetQueryOptionA(std::nullptr_t, DWORD option, void* buffer, DWORD& length) {
    // Only the connected state is answered, and it is always INTERNET_STATE_CONNECTED.
    if (option != INTERNET_OPTION_CONNECTED_STATE) return Fail(ERROR_INTERNET_INVALID_OPTION);
    const DWORD state = INTERNET_STATE_CONNECTED;
    // A missing or short buffer still sets length to 4, so the caller can size a buffer and retry.
    if (buffer == nullptr || length < sizeof state) {
        length = sizeof state;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &state, sizeof state);
    length = sizeof state;
    return true;
}

bool InternetQueryOptionA(const RequestPtr& handle, DWORD option, void* buffer, DWORD& length) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    return handle->QueryOption(option, buffer, length);
}

bool InternetGoOnline(const std::string&, void*, DWORD) {
    return true;
}

bool HttpAddRequestHeadersA(const RequestPtr& request, std::string_view headers, DWORD modifiers) {
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    return request->AddHeaders(headers, modifiers);
}

bool HttpSendRequestA(const RequestPtr& request, std::string_view headers, std::string_view body) {
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = request;
    return self->Send(headers, body);
}

bool HttpSendRequestExA(const RequestPtr& request, const INTERNET_BUFFERSA* buffersIn,
                        INTERNET_BUFFERSA*, DWORD, void*) {
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    std::string_view headers;
    uint64_t total = 0;
    // With no buffers record, the send has no extra headers and a body total of 0.
    if (buffersIn != nullptr) {
        if (buffersIn->lpcszHeader != nullptr) {
            // The header text is taken at dwHeadersLength as given, not measured up to a zero
            // byte.
            headers = std::string_view(buffersIn->lpcszHeader, buffersIn->dwHeadersLength);
        }
        total = buffersIn->dwBufferTotal;
    }
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = request;
    return self->SendEx(headers, total);
}

bool InternetWriteFile(const RequestPtr& request, const void* buffer, DWORD numberOfBytesToWrite,
                       DWORD& numberOfBytesWritten) {
    // The count is zeroed before any check, so every failure reports 0 bytes written.
    numberOfBytesWritten = 0;
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    // A null buffer is allowed only for a zero-byte write.
    if (buffer == nullptr && numberOfBytesToWrite != 0) return Fail(ERROR_INVALID_PARAMETER);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = request;
    return self->Write(buffer, numberOfBytesToWrite, numberOfBytesWritten);
}

bool HttpEndRequestA(const RequestPtr& request, INTERNET_BUFFERSA*, DWORD, void*) {
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = request;
    return self->EndUpload();
}

bool HttpQueryInfoA(const RequestPtr& request, DWORD infoLevel, void* buffer, DWORD& bufferLength,
                    DWORD* index) {
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    return request->Query(infoLevel, buffer, bufferLength, index);
}

bool InternetReadFile(const RequestPtr& request, void* buffer, DWORD numberOfBytesToRead,
                      DWORD& numberOfBytesRead) {
    // The count is zeroed first, so a failed or cancelled read reports 0 bytes.
    numberOfBytesRead = 0;
    if (!request) return Fail(ERROR_INVALID_HANDLE);
    if (buffer == nullptr && numberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = request;
    return self->Read(buffer, numberOfBytesToRead, numberOfBytesRead);
}

bool InternetCloseHandle(const SessionPtr& handle) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const SessionPtr self = handle;
    RaiseClosing(*self, nullptr, nullptr);  // a session has no context: nothing is delivered
    // The routine is removed before Close wakes the blocked requests.
    self->SetCallback(nullptr);
    self->Close();
    return true;
}

bool InternetCloseHandle(const ConnectionPtr& handle) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    const ConnectionPtr self = handle;  // NOLINT(performance-unnecessary-copy-initialization):
                                        // keeps the handle alive while another thread closes it
    if (!self->Closed()) RaiseClosing(*self->Owner(), self.get(), self->Context());
    self->Close();
    // An exit exception held from the status routine during the closing notice is thrown from
    // here, after the connection is closed.
    detail::RethrowHeldThreadExit();
    return true;
}

bool InternetCloseHandle(const RequestPtr& handle) {
    if (!handle) return Fail(ERROR_INVALID_HANDLE);
    // Keeps the handle alive while another thread may close it.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const RequestPtr self = handle;
    // The closing notice carries the request's raw pointer, its identity as in the creation
    // notice.
    void* raw = self.get();
    self->Notify(INTERNET_STATUS_HANDLE_CLOSING, &raw, sizeof raw);
    self->Close();
    // Any exception held from the closing notice is rethrown only after Close has already woken
    // the blocked calls.
    detail::RethrowHeldThreadExit();
    return true;
}

}  // namespace inet
