// tavrix_tool openvpn-profile --mode M --action A [--direct FILE] [--proxy FILE]
//   [--control CIDR...] PROFILE: the profile as a connect attempt would send
// it, with the credentials directive, the routing of mode M and default
// action A over the given tables, the DNS guard and the control-plane routes.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "pure_command.h"
#include "routing/cidr.h"
#include "routing/openvpn_profile.h"

namespace {

using tavrix::client::OpenVpnProfileBuilder;
using tavrix::client::OpenVpnRouting;

// Prefixes each message of this command and is passed to InputText::Open for its read errors.
constexpr const char* kName = "openvpn-profile";

// Prints the problem and the usage line, then returns 2, the exit code for a wrong command line;
// read and write failures return 1 instead.
int UsageError(const std::string& problem) {
  std::fprintf(stderr,
               "tavrix_tool %s: %s\n"
               "usage: tavrix_tool openvpn-profile --mode M --action A [--direct FILE] "
               "[--proxy FILE] [--control CIDR...] PROFILE\n",
               kName, problem.c_str());
  return 2;
}

// mode and action stay empty until given, so a missing one can be told apart; repeated --direct
// and --proxy files accumulate, while a repeated --mode or --action keeps the last value.
struct Options {
  std::optional<std::string> mode;
  std::optional<std::string> action;
  std::vector<std::string> directFiles;
  std::vector<std::string> proxyFiles;
  std::vector<std::string> control;
  std::string profile;
};

// The last argument is the profile; the options come before it.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& problem) {
  Options options;
  // The profile is taken before the options are scanned, and end excludes it so no option can
  // consume it as its value.
  if (args.empty() || args.back().starts_with("--")) {
    problem = "no PROFILE given";
    return std::nullopt;
  }
  options.profile = args.back();
  const std::size_t end = args.size() - 1;
  for (std::size_t i = 0; i < end; ++i) {
    const std::string& option = args[i];
    if (option == "--control") {
      while (i + 1 < end && !args[i + 1].starts_with("--")) options.control.push_back(args[++i]);
      continue;
    }
    // A known option with no value before the profile also lands here.
    if (i + 1 >= end) {
      problem = "unknown option or missing value: " + option;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (option == "--mode") {
      options.mode = value;
    } else if (option == "--action") {
      options.action = value;
    } else if (option == "--direct") {
      options.directFiles.push_back(value);
    } else if (option == "--proxy") {
      options.proxyFiles.push_back(value);
    } else {
      problem = "unknown option: " + option;
      return std::nullopt;
    }
  }
  if (!options.mode || !options.action) {
    problem = "--mode and --action are required";
    return std::nullopt;
  }
  return options;
}

// The tables as the client reads them: every line of every file, normalised.
std::optional<std::vector<std::string>> ReadTables(const std::vector<std::string>& paths) {
  // Each file is followed by a newline so its last line cannot run into the next file's first;
  // with no paths, normaliseText gets an empty text.
  std::string all;
  for (const std::string& path : paths) {
    const std::optional<tavrix::tool::InputText> input = tavrix::tool::InputText::Open(kName, path);
    if (!input) return std::nullopt;
    all += input->view();
    all += '\n';
  }
  return tavrix::client::normaliseText(all);
}

int RunOpenVpnProfile(const std::vector<std::string>& args) {
  std::string problem;
  const std::optional<Options> options = ParseOptions(args, problem);
  if (!options) return UsageError(problem);

  std::vector<std::string> control;
  // Control entries are checked before any file is read, so a bad CIDR exits 2 without touching
  // the inputs.
  for (const std::string& entry : options->control) {
    if (!tavrix::client::parseTableLine(entry)) return UsageError("not a CIDR: " + entry);
    control.push_back(entry);
  }
  OpenVpnRouting routing;
  routing.mode = tavrix::client::routingModeFromText(*options->mode);
  routing.action = tavrix::client::defaultActionFromText(*options->action);
  routing.controlRoutes = tavrix::client::normalise(std::span<const std::string>(control));
  // All three inputs are opened before any failure is checked, so each unreadable file gets its
  // own message.
  auto direct = ReadTables(options->directFiles);
  auto proxy = ReadTables(options->proxyFiles);
  const std::optional<tavrix::tool::InputText> profile =
      tavrix::tool::InputText::Open(kName, options->profile);
  if (!direct || !proxy || !profile) return 1;
  routing.directRoutes = std::move(*direct);
  routing.proxyRoutes = std::move(*proxy);

  // An empty result here is reported as an empty profile and exits 1 before routing is applied.
  const std::string withCredentials = OpenVpnProfileBuilder::ensureAuthUserPass(profile->view());
  if (withCredentials.empty()) {
    std::fprintf(stderr, "tavrix_tool %s: the profile %s is empty\n", kName,
                 options->profile.c_str());
    return 1;
  }
  const std::string prepared = OpenVpnProfileBuilder::routedProfile(withCredentials, routing);
  if (std::fwrite(prepared.data(), 1, prepared.size(), stdout) != prepared.size() ||
      std::fflush(stdout) != 0) {
    std::perror("tavrix_tool openvpn-profile: write");
    return 1;
  }
  return 0;
}

}  // namespace

TAVRIX_TOOL_PURE_COMMAND("openvpn-profile",
                         "openvpn-profile --mode M --action A [--direct FILE] [--proxy FILE] "
                         "[--control CIDR...] PROFILE",
                         RunOpenVpnProfile);
