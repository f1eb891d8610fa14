/*
 * Parses the simulator's command line into Options, throwing std::invalid_argument naming the
 * option on an unknown flag, a missing value or an out-of-range number. Options with a value take
 * the next argument, faults are parsed as they appear, and trailing slashes are stripped from the
 * asset URL at the end.
 */
#include "options.h"

#include <stdexcept>

namespace tavrix::sim {
namespace {

int number(const std::string& option, const std::string& text, int min, int max) {
  size_t used = 0;
  int value = 0;
  try {
    // stoi stops at the first non-digit; comparing used with the length rejects "80x", and a
    // non-number or overflow leaves used at 0.
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < min || value > max) {
    throw std::invalid_argument(option + " needs a number in " + std::to_string(min) + ".." +
                                std::to_string(max));
  }
  return value;
}

void checkRemote(const std::string& remote) {
  const size_t colon = remote.rfind(':');
  // A colon at position 0 means an empty host.
  if (colon == std::string::npos || colon == 0)
    throw std::invalid_argument("--openvpn-remote needs HOST:PORT");
  // The port must be 1..65535, whereas --port also accepts 0.
  number("--openvpn-remote", remote.substr(colon + 1), 1, 65535);
}

}  // namespace

const char* usageText() {
  return "usage: tavrix_api_simulator [--port N] [--host ADDR] [--data-dir DIR] [--fault JSON]...\n"
         "                            [--paid-after N] [--no-pc-plans] [--verify-code CODE]\n"
         "                            [--ovpn-file FILE] [--openvpn-ca FILE] [--openvpn-remote "
         "HOST:PORT]\n"
         "                            [--connect-password TEXT] [--asset-base-url URL] [--quiet]\n"
         "  --port 0 (the default) picks a free port; the port is printed on the first line.\n";
}

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // next() advances i, so the loop does not treat the consumed value as an option.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--port")
      o.port = number(a, next(), 0, 65535);
    else if (a == "--host")
      o.host = next();
    else if (a == "--data-dir")
      o.dataDir = next();
    else if (a == "--fault")
      o.faults.push_back(Fault::fromJson(json::parse(next())));
    else if (a == "--paid-after")
      o.paidAfter = number(a, next(), -1, 1000000);
    else if (a == "--no-pc-plans")
      o.noPcPlans = true;
    else if (a == "--ovpn-file")
      o.ovpnFile = next();
    else if (a == "--openvpn-ca")
      o.openvpnCa = next();
    else if (a == "--openvpn-remote")
      checkRemote(o.openvpnRemote = next());
    else if (a == "--connect-password")
      o.connectPassword = next();
    else if (a == "--asset-base-url")
      o.assetBaseUrl = next();
    else if (a == "--verify-code")
      o.verifyCode = next();
    else if (a == "--quiet")
      o.quiet = true;
    else if (a == "--help" || a == "-h")
      o.help = true;
    else
      throw std::invalid_argument("unknown option " + a);
  }
  while (!o.assetBaseUrl.empty() && o.assetBaseUrl.back() == '/') o.assetBaseUrl.pop_back();
  return o;
}

}  // namespace tavrix::sim
