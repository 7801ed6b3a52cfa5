// Lenient certificate checks: an OpenSSL verify callback that lifts only the checks a request
// asked to ignore (the validity dates, an unknown certificate authority).
#pragma once

#include "inet/WinInet.h"

namespace inet::detail {

// For CURLOPT_SSL_CTX_FUNCTION: installs on the SSL_CTX (sslctx) a verify callback that
// accepts date errors when securityFlags holds SECURITY_FLAG_IGNORE_CERT_DATE_INVALID and
// unknown-issuer errors when it holds SECURITY_FLAG_IGNORE_UNKNOWN_CA; every other failure
// stays a failure. Returns CURLE_OK (as an int).
int InstallLenientVerify(void* sslctx, DWORD securityFlags);

// What a failed verification was about, from libcurl's CURLINFO_SSL_VERIFYRESULT value:
// ERROR_INTERNET_SEC_CERT_DATE_INVALID, ERROR_INTERNET_INVALID_CA, or
// ERROR_INTERNET_SEC_CERT_CN_INVALID when the chain itself verified.
DWORD VerifyResultError(long verifyResult);

}  // namespace inet::detail
