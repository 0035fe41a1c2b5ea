#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv::testing {

ProgramRun RunProgram(const std::filesystem::path& exe, const std::vector<std::string>& args,
                      const std::filesystem::path& cwd, const std::vector<std::string>& env) {
  std::vector<std::string> env_strings = env;
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {exe.string()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const std::filesystem::path out_file = cwd / ".stdout";
  const std::filesystem::path err_file = cwd / ".stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid;
  ProgramRun run;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  std::filesystem::current_path(old);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(rc, 0);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.max_rss_kib = usage.ru_maxrss;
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

std::vector<ProgramRun> RunProgramsAtOnce(int count, const std::vector<std::filesystem::path>& args,
                                          const std::filesystem::path& cwd) {
  std::vector<std::string> argv_strings = {ProgramPath().string()};
  for (const auto& a : args) argv_strings.push_back(a.native());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::string env_strings[] = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  char* envp[] = {env_strings[0].data(), env_strings[1].data(), nullptr};

  const TempDir output;
  std::vector<pid_t> pids;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  for (int i = 0; i < count; ++i) {
    const std::filesystem::path out_file = output / (std::to_string(i) + ".out");
    const std::filesystem::path err_file = output / (std::to_string(i) + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    pids.push_back(rc == 0 ? pid : -1);
  }
  std::filesystem::current_path(old);

  std::vector<ProgramRun> runs(pids.size());
  for (std::size_t i = 0; i < pids.size(); ++i) {
    if (pids[i] < 0) continue;
    int status = 0;
    while (::waitpid(pids[i], &status, 0) < 0 && errno == EINTR) {
    }
    runs[i].status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    runs[i].signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    runs[i].out = ReadFile(output / (std::to_string(i) + ".out"));
    runs[i].err = ReadFile(output / (std::to_string(i) + ".err"));
  }
  return runs;
}

}  // namespace qv::testing
