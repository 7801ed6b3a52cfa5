// Temporary folders and whole-file reads for tests.
#include "TempDir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp needs a writable, null-terminated template ending in XXXXXX and replaces those
    // characters in place. For example, prefix-XXXXXX becomes prefix-a1B2c3.
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    // Read-only folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Adds owner read, write and execute to every entry so that read-only folders can be
        // entered and emptied. Errors go to ec, so the destructor never throws.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(FPath, ec);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string full = (FPath / name).string();
    // No folders are created here, so name must lie in an existing folder. An existing file is
    // truncated.
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return full;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the stream iterator starts at
    // end.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
