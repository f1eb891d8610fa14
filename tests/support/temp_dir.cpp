/*
 * Creates and removes per-test scratch folders under /tmp, and offers small file and shell helpers
 * for tests that write, inspect or copy files or run commands.
 */
#include "temp_dir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace tavrix::test {

TempDir::TempDir() {
  // mkdtemp rewrites the X's in place, so the pattern must be a writable array and not a pointer
  // to a literal.
  char pattern[] = "/tmp/tavrix-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content, unsigned mode) {
  {
    // The inner scope closes the stream, so the content is flushed to disk before chmod sets the
    // mode.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

void CopyExecutable(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  ::chmod(to.c_str(), 0755);
}

std::pair<int, std::string> RunCommand(const std::string& command) {
  // Appending 2>&1 merges standard error into the captured output.
  const ProgramRun run = RunShell(command + " 2>&1", std::chrono::minutes(5));
  return {run.exitCode, run.out};
}

}  // namespace tavrix::test
