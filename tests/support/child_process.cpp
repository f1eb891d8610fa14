/*
 * Starts child programs for tests with posix_spawnp. Their argv and environment are built from
 * ChildOptions, their standard streams can be redirected to files, and they can get a process
 * group of their own. Wait polls waitpid; Kill and the destructor send SIGKILL and reap.
 * RunProgram runs one child to its end through files in a temporary folder, and RunShell is
 * /bin/sh -c on top of it.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

extern char** environ;

namespace tavrix::test {
namespace {

// Inherited entries named in unsetEnv or in env are dropped, and then every env entry is appended.
// A name in both lists therefore ends up set to env's value.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool removed =
        std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) != options.unsetEnv.end();
    if (!removed && options.env.count(name) == 0) out.push_back(entry);
  }
  for (const auto& [k, v] : options.env) out.push_back(k + "=" + v);
  return out;
}

// The pointers point into `strings`' buffers and end with a null. The strings must outlive the
// pointers and must not change in between.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           ChildOptions options) {
  std::vector<std::string> envStrings = ChildEnvironment(options);
  // argv[0] is the program exactly as given.
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> envp = Pointers(envStrings);
  std::vector<char*> argv = Pointers(argStrings);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.stdinPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
  }
  if (!options.stdoutPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order, so fd 1 is already open when stderr is duplicated onto it, and
    // both streams share one file.
    if (options.stderrPath.empty()) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (!options.stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.ownProcessGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, so -pid_ names the whole group in Kill.
    posix_spawnattr_setpgroup(&attributes, 0);
    ownGroup_ = true;
  }
  // posix_spawnp: a program named without a folder is looked up on PATH.
  const int rc =
      ::posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
}

// The output goes to stdoutPath, and stderrPath stays empty so stderr follows it. An empty output
// leaves both streams on this process's.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env, const std::string& output)
    : ChildProcess(program, args, ChildOptions{env, {}, output, {}}) {}

ChildProcess::~ChildProcess() { Kill(); }

// The group is signalled even after reaping because descendants may still run in it. A reaped pid
// itself is not signalled again.
void ChildProcess::Kill() {
  if (pid_ <= 0) return;
  // What the program started lives on in its group after it has exited.
  if (ownGroup_) ::kill(-pid_, SIGKILL);
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  reaped_ = true;
}

// Polls every 5 ms without blocking. A child ended by SIGKILL reports -9.
std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      ChildOptions options, std::chrono::milliseconds timeout,
                      const std::string& input) {
  TempDir dir;
  // The input file is written even when empty, so the child reads that file rather than this
  // process's stdin.
  WriteFile(dir / "in", input);
  options.stdinPath = dir / "in";
  options.stdoutPath = dir / "out";
  options.stderrPath = dir / "err";
  ProgramRun run;
  {
    ChildProcess child(program, args, options);
    run.exitCode = child.Wait(timeout).value_or(-1);
  }
  run.out = ReadFile(dir / "out");
  run.err = ReadFile(dir / "err");
  return run;
}

ProgramRun RunShell(const std::string& command, std::chrono::milliseconds timeout) {
  return RunProgram("/bin/sh", {"-c", command}, {}, timeout);
}

}  // namespace tavrix::test
