// An open C stream that closes itself. Writers that must learn whether the
// final close succeeded call std::fclose(file.release()) themselves.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` with the fopen `mode`; empty when it cannot be opened (errno
// says why).
inline File open_file(const char *path, const char *mode) { return File(std::fopen(path, mode)); }
