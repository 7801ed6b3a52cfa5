// Certificates for the TLS test servers, made once per test process with openssl (by
// make_test_certs.sh) in a temporary folder that lives until the process ends.
//
// Clients trust the test CA through inet::SetCertificateAuthorityFile(TestCertificates::CAFile()),
// or libcurl's CURLOPT_CAINFO, or `curl --cacert`; nothing changes the system's trust store.
#pragma once

#include <string>

namespace testsupport {

class TestCertificates {
  public:
    // Kinds of server certificate; each file pair is Folder()/<name>.pem and <name>.key.
    //   "valid"          127.0.0.1 and localhost, signed by the test CA
    //   "wrongname"      only "other.test", signed by the test CA
    //   "expired"        127.0.0.1 and localhost, signed by the test CA, expired in 2020
    //   "unknownca"      127.0.0.1 and localhost, signed by a CA nobody trusts
    //   "expiredunknown" expired and signed by that untrusted CA
    static const std::string& Folder();  // makes the certificates on first use; throws on failure
    static std::string CAFile() { return Folder() + "/ca.pem"; }
    static std::string CertFile(const std::string& kind) { return Folder() + "/" + kind + ".pem"; }
    static std::string KeyFile(const std::string& kind) { return Folder() + "/" + kind + ".key"; }
};

}  // namespace testsupport
