// The process entry on POSIX systems.
#include <clocale>
#include <filesystem>
#include <vector>

#include "app/quorvast.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::filesystem::path> args(argv, argv + argc);
  return qv::quorvast(args);
}
