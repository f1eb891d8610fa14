// A child program started for a test: its arguments, its environment (this
// process's, with variables replaced or removed), its output in files. It is
// killed and reaped when the object ends, so a failed assertion leaves no
// process behind.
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
  // Sends SIGKILL and reaps it.
  void Kill();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Runs a program to its end: the exit code and its standard output and error
// (as separate texts).
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      ChildOptions options = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace tavrix::test
