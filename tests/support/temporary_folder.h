// Temporary folders of a test program's own. Each is made fresh under the
// temporary folder ($TMPDIR, else /tmp) and removed with everything in it
// when the program ends, also when one of its tests failed: the tests leave
// the temporary folder as they found it. A folder belongs to the process
// that made it, so a child forked from a test (a death test) that ends
// removes none of its parent's.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace temporary_folder_detail {

class Owner {
public:
  Owner() = default;
  Owner(const Owner &) = delete;
  Owner &operator=(const Owner &) = delete;
  ~Owner() {
    if (::getpid() != pid_) return;
    for (const std::filesystem::path &folder : folders_) {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  }
  void own(const std::filesystem::path &folder) { folders_.push_back(folder); }

private:
  pid_t pid_ = ::getpid();
  std::vector<std::filesystem::path> folders_;
};

inline Owner &owner() {
  static Owner folders;
  return folders;
}

} // namespace temporary_folder_detail

// A new empty folder named `stem` and six random characters; empty when none
// can be made.
inline std::filesystem::path owned_temporary_folder(const std::string &stem) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  std::string path = (base / (stem + "-XXXXXX")).string();
  if (!mkdtemp(path.data())) return {};
  temporary_folder_detail::owner().own(path);
  return path;
}
