#include "testing/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qv::testing {
namespace {

// Returns pointers to the strings, ended by a null pointer, as exec wants them.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Returns everything in the open file `f`, from its start.
std::string ReadAll(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                      const std::vector<std::string>& env) {
  ProgramRun run;
  std::vector<std::string> argv_strings = argv;
  std::vector<std::string> env_strings = env;
  std::vector<char*> args = CStrings(argv_strings);
  std::vector<char*> envp = CStrings(env_strings);

  std::FILE* err = std::tmpfile();  // outside `cwd`, so the folder holds only the test's files
  if (!err) {
    ADD_FAILURE() << "no temporary file for standard error";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(cwd);
  pid_t pid;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  std::filesystem::current_path(old);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    std::fclose(err);
    return run;
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    run.status = 128 + run.signal;
  }
  run.max_rss_kib = usage.ru_maxrss;
  run.err = ReadAll(err);
  std::fclose(err);
  return run;
}

}  // namespace qv::testing
