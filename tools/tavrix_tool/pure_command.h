#pragma once

// Subcommands of tavrix_tool that need no Qt register here, from files named
// pure_cmd_*.cpp:
//
//   TAVRIX_TOOL_PURE_COMMAND("aggregate", "aggregate FILE...", RunAggregate);
//
// They run inside the small front program `tavrix_tool` itself, which links
// no Qt and so starts in a few milliseconds; every other command is handed to
// `tavrix_tool_qt` (main.cpp), which also knows these for its usage text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::tool {

using PureCommandFunction = int (*)(const std::vector<std::string>& args);

struct PureCommand {
  const char* name;
  const char* usage;
  PureCommandFunction run;
};

bool RegisterPureCommand(const PureCommand& command);
const std::vector<PureCommand>& PureCommands();
const PureCommand* FindPureCommand(const std::string& name);

// The whole content of a file (mapped), or of standard input for "-".
class InputText {
 public:
  // On failure the reason goes to standard error, prefixed with
  // "tavrix_tool COMMAND: ".
  static std::optional<InputText> Open(const char* command, const std::string& path);

  InputText(InputText&& other) noexcept;
  InputText& operator=(InputText&&) = delete;
  ~InputText();

  std::string_view view() const { return mapped_ ? std::string_view(mapped_, size_) : read_; }

 private:
  InputText() = default;
  const char* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::string read_;
};

}  // namespace tavrix::tool

#define TAVRIX_TOOL_PURE_COMMAND(name, usage, function)                                        \
  namespace {                                                                                  \
  [[maybe_unused]] const bool kRegistered_##function =                                         \
      ::tavrix::tool::RegisterPureCommand(::tavrix::tool::PureCommand{name, usage, function}); \
  }
