// The status routine of TacCustomHTTP: WinInet-like notices about the component's connection
// and request handles arrive here, on the thread whose call raised them (the worker while a
// transfer runs, the closing thread when the handles are closed).
#include "acHTTP.h"

// Notices are not turned into events yet; the routine is registered on every session so that
// reporting them needs no change to the engine.
void TacCustomHTTP::ConnectionStatusCallback(int, const void*, uint32_t) {}
