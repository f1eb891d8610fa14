// A child program started for a test: its arguments, its environment (this
// process's, with variables replaced or removed), its input and output in
// files. It is killed and reaped when the object ends, so a failed assertion
// leaves no process behind. Every program a test runs goes through here
// (RunProgram for one run to its end); a shell command is the program
// /bin/sh with -c.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::test {

struct ChildOptions {
  std::map<std::string, std::string> env;  // replaced or added
  std::vector<std::string> unsetEnv;       // removed
  std::string stdoutPath;                  // empty: this process's
  std::string stderrPath;                  // empty: same file as stdout when it has one
  std::string stdinPath{};                 // empty: this process's
  // A process group of its own, killed as a whole (programs that start
  // their own children).
  bool ownProcessGroup = false;
};

class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               ChildOptions options = {});
  // Environment replacements and one file for both output streams.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, const std::string& output = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code (-signal when a signal ended it), or nothing while it still
  // runs after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // Sends SIGKILL (to its group when it has its own) and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool ownGroup_ = false;
};

// Runs a program to its end: the exit code (-1 when it outlived `timeout`
// and was killed, -signal when a signal ended it) and its standard output
// and error (as separate texts). `input` is its standard input.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      ChildOptions options = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60),
                      const std::string& input = {});
// A shell command through RunProgram (/bin/sh -c).
ProgramRun RunShell(const std::string& command,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace tavrix::test
