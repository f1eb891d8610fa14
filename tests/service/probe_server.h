// A local HTTPS stand-in for the two probe hosts: answers "/generate_204" and
// "/cdn-cgi/trace" with chosen status codes and counts the requests.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tavrix::test {

class ProbeServer {
 public:
  ProbeServer(const std::string& cert, const std::string& key)
      : server_(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str())) {
    // Headers and body go out in separate writes; without this a delayed ACK
    // adds ~40 ms to every answer.
    server_->set_tcp_nodelay(true);
    server_->Get("/generate_204", [this](const httplib::Request& req, httplib::Response& res) {
      hitsA.fetch_add(1);
      lastUserAgent = req.get_header_value("User-Agent");
      Answer(statusA.load(), res);
    });
    server_->Get("/cdn-cgi/trace", [this](const httplib::Request& req, httplib::Response& res) {
      hitsB.fetch_add(1);
      lastUserAgent = req.get_header_value("User-Agent");
      Answer(statusB.load(), res);
    });
  }
  ~ProbeServer() { Stop(); }

  bool valid() const { return server_->is_valid(); }

  // Binds `address` (port 0: any free port) and serves on a thread.
  int Start(const std::string& address, int port = 0) {
    port_ = port == 0 ? server_->bind_to_any_port(address.c_str()) : port;
    if (port != 0 && !server_->bind_to_port(address.c_str(), port)) return -1;
    if (port_ <= 0) return -1;
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is a no-op until the loop runs; wait for it so Stop() always works.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
  }
  void Stop() {
    if (thread_.joinable()) {
      server_->stop();
      thread_.join();
    }
  }
  int port() const { return port_; }

  std::atomic<int> statusA{204};
  std::atomic<int> statusB{200};
  std::atomic<int> hitsA{0};
  std::atomic<int> hitsB{0};
  std::string lastUserAgent;

 private:
  static void Answer(int status, httplib::Response& res) {
    res.status = status;
    if (status == 301) res.set_header("Location", "https://127.0.0.1/elsewhere");
    if (status == 200) res.set_content("fl=1\nh=probe\n", "text/plain");
  }

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavrix::test
