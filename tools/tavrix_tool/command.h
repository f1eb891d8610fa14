#pragma once

// Subcommands of tavrix_tool register themselves from their own source file:
//
//   TAVRIX_TOOL_COMMAND(singbox, "singbox FILE", RunSingBox);
//
// `run` gets the arguments after the subcommand's name and returns the exit
// code. It runs inside a QCoreApplication (the event loop is not running;
// a command that needs it runs its own, e.g. through QCoro::waitFor).

#include <QStringList>

namespace tavrix::tool {

using CommandFunction = int (*)(const QStringList& args);

struct Command {
  const char* name;
  const char* usage;
  CommandFunction run;
};

// Adds a command to the table; returns true so it can initialise a static.
bool RegisterCommand(const Command& command);

}  // namespace tavrix::tool

#define TAVRIX_TOOL_COMMAND(name, usage, function)                                      \
  namespace {                                                                           \
  [[maybe_unused]] const bool kRegistered_##name =                                      \
      ::tavrix::tool::RegisterCommand(::tavrix::tool::Command{#name, usage, function}); \
  }
