// Command-line options of tavrix_api_simulator.
#pragma once

#include <string>
#include <vector>

#include "fault.h"

namespace tavrix::sim {

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string dataDir;
  std::vector<Fault> faults;
  int paidAfter = 2;            // status queries before a pending order settles; -1 never
  bool noPcPlans = false;       // plans only for "android"
  std::string ovpnFile;         // profile template served for OpenVPN nodes
  std::string openvpnCa;        // CA certificate (PEM) put into the profile
  std::string openvpnRemote;    // HOST:PORT every OpenVPN node points at
  std::string connectPassword;  // every account's connect_password; random per account when empty
  std::string assetBaseUrl;     // where node logos live; the simulator itself when empty
  std::string verifyCode = "123456";
  bool quiet = false;
  bool help = false;
};

// Throws std::invalid_argument with a message naming the bad option.
Options parseOptions(int argc, char** argv);
const char* usageText();

}  // namespace tavrix::sim
