// Lenient certificate checks (see TlsVerify.h).
#include "inet/TlsVerify.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstdint>

namespace inet::detail {

namespace {

// Both validity-date errors are handled alike: SECURITY_FLAG_IGNORE_CERT_DATE_INVALID lifts them
// in LenientVerify, and VerifyResultError maps them to ERROR_INTERNET_SEC_CERT_DATE_INVALID.
bool IsDateError(int error) {
    return error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID;
}

// These are the chain-building failures that SECURITY_FLAG_IGNORE_UNKNOWN_CA lifts, self-signed
// leaves and roots included; any error not listed stays a failure.
bool IsUnknownIssuerError(int error) {
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return true;
        default:
            return false;
    }
}

// There is one ex-data slot per process, allocated on the first call (a function-local static); it
// carries the security flags from InstallLenientVerify to LenientVerify.
int FlagsIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL calls this with ok 0 for each failed check. A passed check is kept, and a failure stays
// a failure when no SSL object can be reached from the store.
int LenientVerify(int ok, X509_STORE_CTX* store) {
    if (ok == 1) return 1;
    const auto* ssl = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    if (ssl == nullptr) return 0;
    // The flags were stored as a pointer-sized integer, and casting back recovers the DWORD. An
    // unset slot reads as null, so the flags are 0 and nothing is lifted; with 0x2000, an expired
    // certificate passes but an unknown issuer does not.
    const auto flags = static_cast<DWORD>(
        reinterpret_cast<uintptr_t>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), FlagsIndex())));
    const int error = X509_STORE_CTX_get_error(store);
    const bool lifted =
        (IsDateError(error) && (flags & SECURITY_FLAG_IGNORE_CERT_DATE_INVALID) != 0) ||
        (IsUnknownIssuerError(error) && (flags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) != 0);
    if (!lifted) return 0;
    // The error must be cleared: libcurl reads the verify result after the handshake.
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
}

}  // namespace

int InstallLenientVerify(void* sslctx, DWORD securityFlags) {
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    SSL_CTX_set_ex_data(ctx, FlagsIndex(),
                        reinterpret_cast<void*>(static_cast<uintptr_t>(securityFlags)));
    // SSL_VERIFY_PEER keeps verification on; the callback only decides, error by error, what is
    // forgiven.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, LenientVerify);
    return 0;
}

DWORD VerifyResultError(long verifyResult) {
    const int error = static_cast<int>(verifyResult);
    // Date errors are checked first, so an expired certificate maps to
    // ERROR_INTERNET_SEC_CERT_DATE_INVALID.
    if (IsDateError(error)) return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    // libcurl checks the name itself after a verified chain and then reports
    // X509_V_ERR_UNSPECIFIED.
    if (error == X509_V_OK || error == X509_V_ERR_UNSPECIFIED ||
        error == X509_V_ERR_HOSTNAME_MISMATCH || error == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    }
    return ERROR_INTERNET_INVALID_CA;
}

}  // namespace inet::detail
