// A temporary folder for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "brivo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return FPath; }
    // path() / name as a string.
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }
    // Writes bytes to path() / name and returns the full path.
    std::string WriteFile(const std::string& name, const std::string& bytes) const;

  private:
    std::filesystem::path FPath;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

}  // namespace testsupport
