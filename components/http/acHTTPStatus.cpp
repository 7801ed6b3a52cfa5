// The status routine of TacCustomHTTP: WinInet-like notices about the component's connection
// and request handles arrive here, on the thread whose call raised them (the worker while a
// transfer runs, the closing thread when the handles are closed), and become OnConnectionStatus
// and OnRedirected.
#include "acHTTP.h"
#include "inet/WinInet.h"
#include "threads/Worker.h"

namespace {

struct StatusName {
    int Status;
    const char* Text;
};

constexpr StatusName kStatusNames[] = {
    {10, "Resolving name"},     {11, "Name resolved"},          {20, "Connecting to server"},
    {21, "Connected"},          {30, "Sending Request"},        {31, "Request sent"},
    {40, "Receiving response"}, {41, "Response received"},      {42, "CTL Response received"},
    {43, "Prefetch"},           {50, "Closing connection"},     {51, "Connection closed"},
    {60, "Handle created"},     {70, "Handle closing"},         {100, "Request complete"},
    {110, "Redirect"},          {120, "Intermediate response"}, {200, "State change"},
};

const char* StatusText(int InternetStatus) {
    for (const StatusName& entry : kStatusNames)
        if (entry.Status == InternetStatus) return entry.Text;
    return "Unknown status";
}

// The new address of a redirection notice: the data less its terminating zero.
String RedirectTarget(const void* Information, uint32_t Length) {
    if (Information == nullptr || Length == 0) return String();
    return String(static_cast<const char*>(Information), Length - 1);
}

// Runs a handler on the notice's thread; what it raises is dropped here so that it never
// unwinds into the network layer (the end of an abandoned worker passes).
template <class Call>
void CallDiscardingErrors(Call&& Handler) {
    try {
        Handler();
    } catch (const threads::ThreadExit&) {
        throw;
    } catch (...) {
    }
}

}  // namespace

void TacCustomHTTP::ConnectionStatusCallback(int InternetStatus, const void* StatusInformation,
                                             uint32_t StatusInformationLength) {
    // A component being destroyed, or a worker that was abandoned, calls no handler.
    if (IsDestroying()) return;
    if (const threads::WorkerState* worker = threads::CurrentWorker();
        worker != nullptr && worker->Abandoned.load(std::memory_order_acquire))
        return;
    if (OnConnectionStatus)
        CallDiscardingErrors(
            [&] { OnConnectionStatus(this, InternetStatus, StatusText(InternetStatus)); });
    if (InternetStatus == static_cast<int>(inet::INTERNET_STATUS_REDIRECT) && OnRedirected)
        CallDiscardingErrors([&] {
            OnRedirected(this, RedirectTarget(StatusInformation, StatusInformationLength));
        });
}
