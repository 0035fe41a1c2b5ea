// Running a program as a child process, the way a user would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

// How a run ended.
struct ProgramRun {
  int status = -1;        // the exit status, or 128 + the signal that ended it
  std::string err;        // what it wrote to standard error
  int signal = 0;         // the signal that ended it, else 0
  long max_rss_kib = -1;  // its largest resident memory, in KiB (from wait4)
};

// Runs `exe` with `args` in the folder `cwd`, with exactly the environment `env`
// ("NAME=value" entries) and standard input from /dev/null; waits for it to end.
ProgramRun RunProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env);

}  // namespace qv::testing
