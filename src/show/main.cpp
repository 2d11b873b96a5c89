// Entry point of the show. The driver, the platform layer and the effects are
// not written yet; until they are, this says so instead of pretending to play.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] = "usage: snowfall [--data DIR] [--help] [--version]\n"
                      "Plays the snowfall show from the data files in DIR (default: the\n"
                      "current directory).\n";

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("snowfall 0.1.0");
      return 0;
    }
  }
  std::fputs("snowfall: the show's driver is not written yet; this build provides the\n"
             "engine libraries and snowfall-tool (gif, scene, render, make-data).\n",
             stderr);
  return 1;
}
