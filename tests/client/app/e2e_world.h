// What surrounds the client in the end-to-end connection tests and benchmarks:
// two network namespaces with an OpenVPN 2.6 server (tests/service/
// netns_openvpn.sh in its end-to-end shape), a throw-away PKI, the vendor API
// simulator serving profiles that reach that server, and the real service in
// console mode inside the client namespace. Built once per program; whatever
// it made is removed by finish(), and namespaces of a program that died are
// swept by the next run.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "child_process.h"
#include "client_rig.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "scoped_env.h"
#include "service_process.h"
#include "temp_dir.h"

namespace e2e {

class World {
 public:
  // Sets skipReason when the machine cannot run it, setupError when it broke.
  static void start();
  static void finish();
  static World& get();

  std::string skipReason;
  std::string setupError;

  QString simUrl() const;
  // A control call to the simulator; throws when it is refused.
  void sim(const std::string& path, const std::string& body = "{}") const;
  void smartConfig(const std::string& patch) const { sim("/_sim/smart-config", patch); }

  // A command run inside the client namespace: its output.
  std::string inClient(const std::string& command) const;
  // The device `ip route get` picks for an address in the client namespace.
  std::string routeDevice(const std::string& address) const;
  // The IPv4 and IPv6 main tables of the client namespace.
  std::string routes() const;
  int countRoutes(const std::string& containing) const;
  // The OpenVPN tunnel device of the client namespace, "" when there is none.
  std::string tunnelDevice() const;

  std::string engineLog() const;
  std::string serviceLog() const;
  pid_t enginePid() const;
  // Asks the service to stop its engine (clean-up between tests).
  void stopEngine() const;

  // The server accepts this user name too (with the connect password).
  void allowUser(const std::string& name) const;
  void serverDown() const;
  void serverUp() const;
  // The client's outer link goes down (its routes with it) / comes back with
  // its default route, as a pulled cable or a Wi-Fi drop would.
  void linkDown() const;
  void linkUp() const;
  // The server and the network to it vanish (the veth pair is deleted) / are
  // made again.
  void cutServerNetwork() const;
  void mendServerNetwork() const;
  std::string pkiCa() const;

 private:
  World() = default;
  void build();
  std::string script(const std::string& args) const;

  std::unique_ptr<tavrix::test::TempDir> work_;
  std::string clientNs_;
  std::unique_ptr<tavrix::test::ChildProcess> simulator_;
  int simPort_ = 0;
  std::unique_ptr<tavrix::test::ServiceProcess> service_;
  tavrix::test::ScopedEnv env_;
};

std::vector<std::string> lines(const std::string& text);

// The address the control-plane host "api.e2e.test" resolves to in the app.
inline constexpr char kControlAddress[] = "198.51.100.7";

// The client as the app entry builds it (the client rig), on the real host
// bridge to the world's service: signed in as a guest by the start-up
// sequence (the server accepts that account), line 101 selected and its
// configuration fetched.
class App {
 public:
  explicit App(std::chrono::milliseconds pollInterval = std::chrono::milliseconds(1000));
  ~App();
  tavrix::client::AppContext& operator*() { return client->context(); }
  tavrix::client::AppContext* operator->() { return &client->context(); }
  // Selects a line and waits for its configuration.
  void select(qint64 id);

  tavrix::engine::MessengerHub hub;
  std::unique_ptr<tavrix::engine::MethodChannel> bridge;  // the real host's end
  QTemporaryDir dir;
  std::unique_ptr<tavrix::test::ClientRig> client;
};

}  // namespace e2e
