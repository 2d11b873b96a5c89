// write-fixture-show DIR: the tests' small show written into DIR, for tests
// outside this program (the browser tests play it in a page).
#include <cstdio>
#include <exception>

#include "fixture_show.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: write-fixture-show DIR\n", stderr);
    return 1;
  }
  try {
    write_fixture_show(argv[1]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "write-fixture-show: %s\n", e.what());
    return 1;
  }
  return 0;
}
