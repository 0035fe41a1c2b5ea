#include <windows.h>

#include <gtest/gtest.h>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace qv::testkit {
namespace {

// Returns `arg` quoted for CommandLineToArgvW: backslashes before a quote are doubled.
std::wstring Quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    // Backslashes are held back until the next character shows whether they stand before a quote.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash and a quote become three backslashes and a quote: two for the backslash, one
    // to escape the quote. Before other characters, backslashes stay as they are.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // Backslashes at the end stand before the closing quote, so they are doubled too; otherwise the
  // last one would escape it and the argument would run on.
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// Returns the program's command line with `args`.
std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::filesystem::path>& args) {
  std::wstring command_line = Quoted(program.native());
  for (const auto& a : args) command_line += L" " + Quoted(a.native());
  return command_line;
}

// Starts `program` with `command_line` in `cwd`, standard input empty and standard output
// and error into `out_file` and `err_file`; returns its process handle, or nullptr (a
// test failure).
HANDLE Start(const std::filesystem::path& program, std::wstring command_line,
             const std::filesystem::path& cwd, const std::filesystem::path& out_file,
             const std::filesystem::path& err_file) {
  // The child can use these handles only if they are inheritable and CreateProcessW is told to
  // pass them on, hence TRUE in both places.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out = ::CreateFileW(out_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = ::CreateFileW(err_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE in = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets the function's own copy. The null
  // environment means that the child inherits the test's.
  const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, cwd.c_str(), &startup, &process);
  ::CloseHandle(out);
  ::CloseHandle(err);
  ::CloseHandle(in);
  EXPECT_TRUE(started) << "cannot start " << program << ": error " << ::GetLastError();
  if (!started) return nullptr;
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

// Waits for `process` to end and closes it; returns its exit status.
int Wait(HANDLE process) {
  ::WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process, &status);
  ::CloseHandle(process);
  // Large codes turn negative: 0xC0000005, an access violation, becomes -1073741819.
  return static_cast<int>(status);
}

}  // namespace

// quorvast.exe is built in the folder of the test executables.
std::filesystem::path ProgramPath() {
  std::wstring name(32768, L'\0');
  // The call returns the length without the closing null, so this cuts the unused rest of the
  // buffer off.
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return std::filesystem::path(name).parent_path() / "quorvast.exe";
}

// The locale argument has no effect here, since the child takes over the test's environment.
ProgramRun RunProgram(const std::vector<std::filesystem::path>& args,
                      const std::filesystem::path& cwd, const std::string&) {
  const std::filesystem::path program = ProgramPath();
  const std::filesystem::path out_file = cwd / ".stdout";
  const std::filesystem::path err_file = cwd / ".stderr";
  ProgramRun run;
  HANDLE process = Start(program, CommandLine(program, args), cwd, out_file, err_file);
  if (!process) return run;
  run.status = Wait(process);
  run.out = ReadFile(out_file);
  run.err = ReadFile(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return run;
}

ProgramRun RunProgramWithKernel(const std::string& kernel,
                                const std::vector<std::filesystem::path>& args,
                                const std::filesystem::path& cwd) {
  // The program inherits the tests' environment: the variable is set there for the run.
  std::wstring old(32767, L'\0');
  const DWORD length =
      ::GetEnvironmentVariableW(L"QUORVAST_KERNEL", old.data(), static_cast<DWORD>(old.size()));
  old.resize(length);
  ::SetEnvironmentVariableW(L"QUORVAST_KERNEL", std::wstring(kernel.begin(), kernel.end()).c_str());
  ProgramRun run = RunProgram(args, cwd, "");
  ::SetEnvironmentVariableW(L"QUORVAST_KERNEL", length > 0 ? old.c_str() : nullptr);
  return run;
}

std::vector<ProgramRun> RunProgramsAtOnce(int count, const std::vector<std::filesystem::path>& args,
                                          const std::filesystem::path& cwd) {
  const std::filesystem::path program = ProgramPath();
  const TempDir output;
  std::vector<HANDLE> processes;
  // All are started before the first is waited for, so that they can overlap.
  for (int i = 0; i < count; ++i)
    processes.push_back(Start(program, CommandLine(program, args), cwd,
                              output / (std::to_string(i) + ".out"),
                              output / (std::to_string(i) + ".err")));
  std::vector<ProgramRun> runs(processes.size());
  for (std::size_t i = 0; i < processes.size(); ++i) {
    // A failed start keeps its place in the list, so that runs[i] still belongs to the i-th start;
    // its run keeps the default values.
    if (!processes[i]) continue;
    runs[i].status = Wait(processes[i]);
    runs[i].out = ReadFile(output / (std::to_string(i) + ".out"));
    runs[i].err = ReadFile(output / (std::to_string(i) + ".err"));
  }
  return runs;
}

}  // namespace qv::testkit
