#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv::testkit {

namespace {

// Returns the null-ended array of pointers into `strings` that posix_spawn takes.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  // The pointers lead into the strings' own buffers, so `strings` must outlive the array and stay
  // unchanged while it is in use.
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts argv[0] in the current folder with standard input empty and standard output and
// error into `out_file` and `err_file`; returns its pid, or -1 (a test failure).
pid_t Start(const std::vector<char*>& argv, const std::vector<char*>& envp,
            const std::filesystem::path& out_file, const std::filesystem::path& err_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // A child that reads its input gets end of file at once instead of waiting on the test's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  // argv[0] is used as a path, without a search through PATH. An error comes back as the return
  // value, not in errno.
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  return rc == 0 ? pid : -1;
}

// Waits for `pid` to end; sets the run's status, signal and peak memory from it.
void Wait(pid_t pid, ProgramRun& run) {
  int status = 0;
  struct rusage usage {};
  // A signal can interrupt the wait before the child has ended, so EINTR means waiting again.
  // wait4 also gives the resource usage of this one child.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // An exit with 3 gives 3, and death by signal 9 gives 137, as in a shell; `signal` tells that
  // apart from a plain exit with 137.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.max_rss_kib = usage.ru_maxrss;
}

// Returns `env` with the tests' own QUORVAST_KERNEL where they have one and `env` has none.
std::vector<std::string> WithKernel(std::vector<std::string> env) {
  const char* kernel = std::getenv("QUORVAST_KERNEL");
  if (kernel == nullptr) return env;
  for (const std::string& entry : env)
    if (entry.starts_with("QUORVAST_KERNEL=")) return env;
  env.push_back(std::string("QUORVAST_KERNEL=") + kernel);
  return env;
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env) {
  std::vector<std::string> env_strings = WithKernel(env);
  std::vector<std::string> argv_strings = {exe.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());

  const std::filesystem::path out_file = cwd / ".stdout";
  const std::filesystem::path err_file = cwd / ".stderr";
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  const pid_t pid = Start(Pointers(argv_strings), Pointers(env_strings), out_file, err_file);
  std::filesystem::current_path(old);
  ProgramRun run;
  if (pid < 0) return run;
  Wait(pid, run);
  run.out = ReadFile(out_file);
  run.err = ReadFile(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return run;
}

std::filesystem::path ProgramPath() { return QUORVAST_EXE; }

ProgramRun RunProgram(const std::vector<std::filesystem::path>& args,
                      const std::filesystem::path& cwd, const std::string& lc_all) {
  std::vector<std::string> argv;
  for (const auto& a : args) argv.push_back(a.native());
  return RunProgram(ProgramPath(), argv, cwd, {"LC_ALL=" + lc_all, "PATH=/usr/bin:/bin"});
}

ProgramRun RunProgramWithKernel(const std::string& kernel,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& cwd) {
  std::vector<std::string> argv;
  for (const auto& a : args) argv.push_back(a.native());
  return RunProgram(ProgramPath(), argv, cwd,
                    {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "QUORVAST_KERNEL=" + kernel});
}

std::vector<ProgramRun> RunProgramsAtOnce(int count, const std::vector<std::filesystem::path>& args,
                                          const std::filesystem::path& cwd) {
  std::vector<std::string> argv_strings = {ProgramPath().string()};
  for (const auto& a : args) argv_strings.push_back(a.native());
  std::vector<std::string> env_strings = WithKernel({"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"});
  const std::vector<char*> argv = Pointers(argv_strings);
  const std::vector<char*> envp = Pointers(env_strings);

  const TempDir output;
  std::vector<pid_t> pids;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  for (int i = 0; i < count; ++i)
    pids.push_back(Start(argv, envp, output / (std::to_string(i) + ".out"),
                         output / (std::to_string(i) + ".err")));
  std::filesystem::current_path(old);

  std::vector<ProgramRun> runs(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (pids[i] < 0) continue;
    Wait(pids[i], runs[i]);
    runs[i].out = ReadFile(output / (std::to_string(i) + ".out"));
    runs[i].err = ReadFile(output / (std::to_string(i) + ".err"));
  }
  return runs;
}

}  // namespace qv::testkit
