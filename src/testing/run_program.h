// Running a program as a user would, for tests: its status, standard error and memory.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

// How a program run ended.
struct ProgramRun {
  int status = -1;        // the exit status, or 128 + the signal that ended it
  int signal = 0;         // the signal that ended it, else 0
  std::string err;        // everything written to standard error
  long max_rss_kib = -1;  // the largest resident memory it used, in KiB (wait4)
};

// Runs `argv` (argv[0] is the program's full name) in folder `cwd` with exactly the
// environment `env` ("NAME=value"), standard input from /dev/null and standard output
// thrown away; waits for it and returns how it ended. Fails the test if it cannot start.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env);

}  // namespace qv::testing
