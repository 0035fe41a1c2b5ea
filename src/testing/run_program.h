// Running the real program, as a user runs it, from a test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testkit {

// How a run of the program ended.
struct ProgramRun {
  int status = -1;        // the exit status, or 128 + the signal that ended it (POSIX)
  std::string out;        // what it wrote to standard output, byte for byte
  std::string err;        // what it wrote to standard error, byte for byte
  int signal = 0;         // the signal that ended it, else 0 (POSIX)
  long max_rss_kib = -1;  // its largest resident memory, in KiB (POSIX, from wait4)
};

#ifndef _WIN32
// Runs `exe` with `args` in the folder `cwd`, with exactly the environment `env`
// ("NAME=value" entries), standard input from /dev/null and standard output and error
// captured; waits for it to end. QUORVAST_KERNEL, where the tests run with it and `env`
// has none, passes on too, so that every run of the program flattens with that kernel.
ProgramRun RunProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env);
#endif

// Returns the program's executable: the one built beside the tests.
std::filesystem::path ProgramPath();

// Runs the program with `args` in the folder `cwd`, with empty standard input and
// standard output and error captured; waits for it to end. On POSIX the locale is LC_ALL=`lc_all`
// (with QUORVAST_KERNEL as above); on Windows the environment passes on as it is (the code
// page is the system's).
ProgramRun RunProgram(const std::vector<std::filesystem::path>& args,
                      const std::filesystem::path& cwd, const std::string& lc_all = "C.UTF-8");

// Runs the program as RunProgram does, with QUORVAST_KERNEL=`kernel` in its environment.
ProgramRun RunProgramWithKernel(const std::string& kernel,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& cwd);

// Starts `count` runs of the program, each with `args` in the folder `cwd`, one right
// after the other and all before waiting for any (as a user starting it twice, or a file
// watcher, would); waits for all and returns how each ended, in the order started. Their
// standard output and error go to files outside `cwd`. Locale and environment as for
// RunProgram.
std::vector<ProgramRun> RunProgramsAtOnce(int count, const std::vector<std::filesystem::path>& args,
                                          const std::filesystem::path& cwd);

}  // namespace qv::testkit
