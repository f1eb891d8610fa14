#include "openvpn_options.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <unordered_map>

namespace tavrix::service {
namespace {

enum class Args {
  kText,     // any words (names, cipher lists, addresses, flags the engine checks)
  kNumbers,  // every argument a whole decimal number
  kChoice,   // the first argument one of `choices`
};

struct OptionRule {
  std::string_view name;
  unsigned minArgs;
  unsigned maxArgs;
  bool inConnection;  // also allowed inside a <connection> block
  Args args;
  std::initializer_list<std::string_view> choices;
};

constexpr unsigned kMany = 8;

// Only options that act on the tunnel itself: nothing here runs a program,
// loads a library, opens a management port, names a file or device, or turns
// the engine into a server. Names and words are compared case-sensitively, as
// the engine compares them.
const OptionRule kRules[] = {
    // connection entries (top level or inside <connection>)
    {"remote", 1, 3, true, Args::kText, {}},  // third word checked below
    {"proto", 1, 1, true, Args::kText, {}},   // checked below
    {"port", 1, 1, true, Args::kNumbers, {}},
    {"rport", 1, 1, true, Args::kNumbers, {}},
    {"nobind", 0, 0, true, Args::kText, {}},
    {"float", 0, 0, true, Args::kText, {}},
    {"connect-retry", 1, 2, true, Args::kNumbers, {}},
    {"connect-timeout", 1, 1, true, Args::kNumbers, {}},
    {"server-poll-timeout", 1, 1, true, Args::kNumbers, {}},
    {"explicit-exit-notify", 0, 1, true, Args::kNumbers, {}},
    {"http-proxy", 2, 4, true, Args::kText, {}},  // third word checked below
    // CUSTOM-HEADER would let a profile make a root process send chosen header
    // lines to any TCP port.
    {"http-proxy-option", 1, 2, true, Args::kChoice, {"VERSION", "AGENT"}},
    {"socks-proxy", 1, 2, true, Args::kText, {}},  // a third word would be a credentials file
    {"mssfix", 0, 2, true, Args::kText, {}},
    {"tun-mtu", 1, 2, true, Args::kNumbers, {}},
    {"tun-mtu-extra", 1, 1, true, Args::kNumbers, {}},
    {"link-mtu", 1, 1, true, Args::kNumbers, {}},
    {"fragment", 1, 2, true, Args::kText, {}},
    // client mode and the device
    {"client", 0, 0, false, Args::kText, {}},
    {"pull", 0, 0, false, Args::kText, {}},
    {"tls-client", 0, 0, false, Args::kText, {}},
    {"dev", 1, 1, false, Args::kText, {}},  // checked below
    {"dev-type", 1, 1, false, Args::kChoice, {"tun", "tap"}},
    {"topology", 1, 1, false, Args::kChoice, {"subnet", "net30", "p2p"}},
    {"tun-ipv6", 0, 0, false, Args::kText, {}},
    {"mtu-disc", 1, 1, false, Args::kChoice, {"no", "maybe", "yes"}},
    {"txqueuelen", 1, 1, false, Args::kNumbers, {}},
    {"sndbuf", 1, 1, false, Args::kNumbers, {}},
    {"rcvbuf", 1, 1, false, Args::kNumbers, {}},
    {"fast-io", 0, 0, false, Args::kText, {}},
    // reconnection and liveness
    {"resolv-retry", 1, 1, false, Args::kText, {}},
    {"connect-retry-max", 1, 1, false, Args::kNumbers, {}},
    {"remote-random", 0, 0, false, Args::kText, {}},
    {"remote-random-hostname", 0, 0, false, Args::kText, {}},
    {"persist-key", 0, 0, false, Args::kText, {}},
    {"persist-tun", 0, 0, false, Args::kText, {}},
    {"persist-remote-ip", 0, 0, false, Args::kText, {}},
    {"persist-local-ip", 0, 0, false, Args::kText, {}},
    {"keepalive", 2, 2, false, Args::kNumbers, {}},
    {"ping", 1, 1, false, Args::kNumbers, {}},
    {"ping-restart", 1, 1, false, Args::kNumbers, {}},
    {"ping-exit", 1, 1, false, Args::kNumbers, {}},
    {"ping-timer-rem", 0, 0, false, Args::kText, {}},
    {"inactive", 1, 2, false, Args::kNumbers, {}},
    {"hand-window", 1, 1, false, Args::kNumbers, {}},
    {"tran-window", 1, 1, false, Args::kNumbers, {}},
    {"tls-timeout", 1, 1, false, Args::kNumbers, {}},
    {"reneg-sec", 1, 2, false, Args::kNumbers, {}},
    {"reneg-bytes", 1, 1, false, Args::kNumbers, {}},
    {"reneg-pkts", 1, 1, false, Args::kNumbers, {}},
    {"tls-exit", 0, 0, false, Args::kText, {}},
    // TLS and data channel
    {"remote-cert-tls", 1, 1, false, Args::kChoice, {"server"}},
    {"ns-cert-type", 1, 1, false, Args::kChoice, {"server"}},
    {"remote-cert-ku", 1, kMany, false, Args::kText, {}},
    {"remote-cert-eku", 1, 1, false, Args::kText, {}},
    {"verify-x509-name", 1, 2, false, Args::kText, {}},
    {"tls-version-min", 1, 2, false, Args::kText, {}},
    {"tls-version-max", 1, 1, false, Args::kText, {}},
    {"tls-cipher", 1, 1, false, Args::kText, {}},
    {"tls-ciphersuites", 1, 1, false, Args::kText, {}},
    {"tls-groups", 1, 1, false, Args::kText, {}},
    {"tls-cert-profile", 1, 1, false, Args::kChoice, {"insecure", "legacy", "preferred", "suiteb"}},
    {"key-direction", 1, 1, false, Args::kChoice, {"0", "1"}},
    {"cipher", 1, 1, false, Args::kText, {}},
    {"data-ciphers", 1, 1, false, Args::kText, {}},
    {"data-ciphers-fallback", 1, 1, false, Args::kText, {}},
    {"ncp-ciphers", 1, 1, false, Args::kText, {}},
    {"auth", 1, 1, false, Args::kText, {}},
    {"comp-lzo", 0, 1, false, Args::kChoice, {"yes", "no", "adaptive"}},
    {"compress", 0, 1, false, Args::kChoice, {"lzo", "lz4", "lz4-v2", "stub", "stub-v2"}},
    {"allow-compression", 1, 1, false, Args::kChoice, {"yes", "no", "asym"}},
    {"mute-replay-warnings", 0, 0, false, Args::kText, {}},
    {"replay-window", 1, 2, false, Args::kNumbers, {}},
    {"auth-nocache", 0, 0, false, Args::kText, {}},
    {"auth-retry", 1, 1, false, Args::kChoice, {"none", "nointeract"}},
    // routes and what the server may push
    {"redirect-gateway", 0, kMany, false, Args::kText, {}},  // flags checked below
    {"redirect-private", 0, kMany, false, Args::kText, {}},
    {"route", 1, 4, false, Args::kText, {}},
    {"route-ipv6", 1, 3, false, Args::kText, {}},
    {"route-gateway", 1, 1, false, Args::kText, {}},
    {"route-metric", 1, 1, false, Args::kNumbers, {}},
    {"route-delay", 0, 2, false, Args::kNumbers, {}},
    {"route-nopull", 0, 0, false, Args::kText, {}},
    {"pull-filter", 2, 2, false, Args::kChoice, {"accept", "ignore", "reject"}},
    {"dhcp-option", 1, 2, false, Args::kText, {}},
    {"block-ipv6", 0, 0, false, Args::kText, {}},
    // logging into the service's own log file
    {"verb", 1, 1, false, Args::kNumbers, {}},
    {"mute", 1, 1, false, Args::kNumbers, {}},
    // script-security 0 or 1 runs nothing (no script option is allowed anyway)
    {"script-security", 1, 1, false, Args::kChoice, {"0", "1"}},
    {"setenv", 2, 2, false, Args::kChoice, {"CLIENT_CERT", "FRIENDLY_NAME"}},
};

// Options whose only allowed form is an inline block: written as a directive
// they name a file that root would read.
constexpr std::array<std::string_view, 10> kInlineOnly = {
    "ca",           "cert",        "key",        "tls-auth", "tls-crypt",
    "tls-crypt-v2", "extra-certs", "crl-verify", "pkcs12",   "peer-fingerprint"};

// The client protocols, for proto and the third word of remote: the server
// forms (tcp-server) would make the engine listen.
constexpr std::array<std::string_view, 9> kClientProtocols = {
    "udp", "tcp", "tcp-client", "udp4", "udp6", "tcp4", "tcp6", "tcp4-client", "tcp6-client"};

constexpr std::array<std::string_view, 8> kGatewayFlags = {
    "local", "autolocal", "def1", "bypass-dhcp", "bypass-dns", "block-local", "ipv6", "!ipv4"};

bool Contains(auto list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool IsNumber(std::string_view word) {
  return !word.empty() && word.size() <= 10 &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Status Refuse(const std::string& name, std::size_t lineNumber, const std::string& reason) {
  return Status::Fail("OpenVPN profile directive \"" + name + "\" on line " +
                      std::to_string(lineNumber) + " is not allowed: " + reason + ".");
}

const OptionRule* FindRule(std::string_view name) {
  static const auto* const index = [] {
    auto* map = new std::unordered_map<std::string_view, const OptionRule*>();
    for (const OptionRule& rule : kRules) map->emplace(rule.name, &rule);
    return map;
  }();
  const auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

// The device must be the plain tun or tap kind, optionally numbered: any
// other name could be an existing interface of the machine.
bool IsPlainDevice(std::string_view name) {
  std::string_view digits;
  if (name.starts_with("tun") || name.starts_with("tap"))
    digits = name.substr(3);
  else
    return false;
  return digits.empty() || (digits.size() <= 3 && IsNumber(digits));
}

Status CheckSpecialArguments(const std::vector<std::string>& words, std::size_t lineNumber) {
  const std::string& name = words[0];
  if (name == "dev" && !IsPlainDevice(words[1])) {
    return Refuse(name, lineNumber, "only the tun or tap device kinds may be named");
  }
  if ((name == "proto" && !Contains(kClientProtocols, words[1])) ||
      (name == "remote" && words.size() >= 4 && !Contains(kClientProtocols, words[3]))) {
    return Refuse(name, lineNumber, "only the client protocols may be named");
  }
  if (name == "http-proxy" && words.size() >= 4 && words[3] != "auto" && words[3] != "auto-nct") {
    return Refuse(name, lineNumber, "proxy credentials may not be read from a file");
  }
  if (name == "redirect-gateway" || name == "redirect-private") {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!Contains(kGatewayFlags, words[i])) {
        return Refuse(name, lineNumber, "unknown flag \"" + words[i] + "\"");
      }
    }
  }
  return Status::Ok();
}

}  // namespace

Status CheckOpenVpnOption(const std::vector<std::string>& words, bool inConnection,
                          std::size_t lineNumber) {
  const std::string& name = words[0];
  if (Contains(kInlineOnly, name)) {
    return Refuse(name, lineNumber,
                  "key and credential material must be given inline, not as a file path");
  }
  const OptionRule* rule = FindRule(name);
  if (rule == nullptr) {
    return Refuse(name, lineNumber, "it is not on the allow-list of client options");
  }
  if (inConnection && !rule->inConnection) {
    return Refuse(name, lineNumber, "it may not be used inside a <connection> block");
  }
  const std::size_t args = words.size() - 1;
  if (args < rule->minArgs || args > rule->maxArgs) {
    return Refuse(name, lineNumber,
                  "it takes " + std::to_string(rule->minArgs) + " to " +
                      std::to_string(rule->maxArgs) + " arguments");
  }
  if (rule->args == Args::kNumbers) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!IsNumber(words[i])) return Refuse(name, lineNumber, "its arguments must be numbers");
    }
  }
  if (rule->args == Args::kChoice && args > 0 && !Contains(rule->choices, words[1])) {
    return Refuse(name, lineNumber, "\"" + words[1] + "\" is not an allowed value");
  }
  return CheckSpecialArguments(words, lineNumber);
}

}  // namespace tavrix::service
