// What the session needs of the VPN side, and that link over the real
// channel client and VPN controller.
#pragma once

#include <QCoro/QCoroTask>

namespace tavrix::client {

class VpnChannel;
class VpnController;

class VpnLink {
 public:
  virtual ~VpnLink() = default;
  // Sets up the status link with the host (its event handler and the
  // periodic status poll); starting it again keeps the running link.
  virtual QCoro::Task<> startStatusLink() = 0;
  virtual QCoro::Task<> disconnect() = 0;
  // A tunnel is up (payment pages must not go through it).
  virtual bool isConnected() const { return false; }
};

class VpnControllerLink : public VpnLink {
 public:
  VpnControllerLink(VpnChannel& channel, VpnController& controller)
      : channel_(channel), controller_(controller) {}
  QCoro::Task<> startStatusLink() override;
  QCoro::Task<> disconnect() override;
  bool isConnected() const override;

 private:
  VpnChannel& channel_;
  VpnController& controller_;
  bool started_ = false;
};

}  // namespace tavrix::client
