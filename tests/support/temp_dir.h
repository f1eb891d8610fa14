#pragma once

#include <string>
#include <utility>

namespace tavrix::test {

// A fresh folder under /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content, unsigned mode = 0644);
bool FileExists(const std::string& path);
// Copies a program (overwriting `to`) and makes the copy executable.
void CopyExecutable(const std::string& from, const std::string& to);
// Runs a shell command (RunShell, at most five minutes); its exit code and
// its standard output and error together.
std::pair<int, std::string> RunCommand(const std::string& command);

}  // namespace tavrix::test
