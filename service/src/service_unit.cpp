#include "service_unit.h"

#include "runtime.h"
#include "tavrix/build_settings.h"
#include "text_helpers.h"

namespace tavrix::service {
namespace {

// The socket's folder under /run, made by systemd for the service's run.
std::string SocketFolderName() {
  const std::string folder = DirectoryOf(build::kServicePipePath);
  return folder.rfind("/run/", 0) == 0 ? folder.substr(5) : std::string();
}

}  // namespace

std::string ServiceStateFolder() { return JoinPath(build::kProgramDataBase, "TavrixVpn"); }
bool ServiceStateFolderIsSystemd() { return DirectoryOf(ServiceStateFolder()) == "/var/lib"; }

std::string ServiceUnitText(const std::string& executable) {
  const std::string command = QuoteArgument(executable) + " --service";
  std::string unit = std::string("# ") + kServiceDescription +
                     "\n"
                     "[Unit]\n"
                     "Description=" +
                     kServiceDisplayName +
                     "\n"
                     "After=network.target\n"
                     "\n"
                     "[Service]\n"
                     "Type=notify\n"
                     "NotifyAccess=main\n"
                     "ExecStart=" +
                     command +
                     "\n"
                     // The service stops its engine itself; an engine outlives a crashed service.
                     "KillMode=process\n"
                     "TimeoutStopSec=15\n"
                     "\n"
                     // The service and the engines it starts run as root with what
                     // a tunnel needs and little else: a read-only system, one
                     // writable state folder, the tun device, network
                     // administration and raw sockets.
                     "UMask=0077\n"
                     "ProtectSystem=strict\n";
  if (ServiceStateFolderIsSystemd()) {
    unit += "StateDirectory=TavrixVpn\nStateDirectoryMode=0700\n";
  } else {
    unit += "ReadWritePaths=" + ServiceStateFolder() + "\n";
  }
  if (const std::string socketFolder = SocketFolderName(); !socketFolder.empty()) {
    unit += "RuntimeDirectory=" + socketFolder + "\nRuntimeDirectoryMode=0755\n";
  }
  unit +=
      "ProtectHome=read-only\n"
      "PrivateTmp=yes\n"
      "PrivateMounts=yes\n"
      "NoNewPrivileges=yes\n"
      "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_RAW\n"
      "AmbientCapabilities=CAP_NET_ADMIN CAP_NET_RAW\n"
      "DevicePolicy=closed\n"
      "DeviceAllow=/dev/net/tun rw\n"
      "ProtectKernelModules=yes\n"
      "ProtectKernelLogs=yes\n"
      "ProtectControlGroups=yes\n"
      "ProtectClock=yes\n"
      "ProtectHostname=yes\n"
      "ProtectProc=invisible\n"
      "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n"
      "RestrictNamespaces=yes\n"
      "RestrictRealtime=yes\n"
      "RestrictSUIDSGID=yes\n"
      "LockPersonality=yes\n"
      "SystemCallArchitectures=native\n"
      "\n"
      "[Install]\n"
      "WantedBy=multi-user.target\n";
  return unit;
}

}  // namespace tavrix::service
