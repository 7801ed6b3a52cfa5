// Test certificates made once per process (see TestCertificates.h).
#include "TestCertificates.h"

#include <memory>
#include <mutex>
#include <stdexcept>

#include "ChildProcess.h"
#include "TempDir.h"

namespace testsupport {

const std::string& TestCertificates::Folder() {
    static std::once_flag once;
    static std::unique_ptr<TempDir> dir;
    static std::string folder;
    // If the lambda throws, call_once does not count the call as done, and the next call to Folder
    // tries again. The static unique_ptr keeps the folder until static objects are destroyed at
    // process exit.
    std::call_once(once, [] {
        dir = std::make_unique<TempDir>("brivo-certs");
        folder = (dir->path() / "certs").string();
        const std::string script =
            std::string(BRIVO_SOURCE_DIR) + "/tests/support/make_test_certs.sh";
        const std::string log = (dir->path() / "make_certs.log").string();
        if (RunProgram({"sh", script, folder}, log) != 0) {
            throw std::runtime_error("making test certificates failed: " + LogText(log));
        }
    });
    return folder;
}

}  // namespace testsupport
