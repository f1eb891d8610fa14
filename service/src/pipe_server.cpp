#include "pipe_server.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine_state.h"
#include "network_watch.h"
#include "platform/error_text.h"
#include "platform/local_socket.h"
#include "service_log.h"
#include "tavrix/frame.h"

namespace tavrix::service {
namespace {

using protocol::ServiceRequest;
using protocol::ServiceResponse;
using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 64;
// How long a finished answer waits for the client to take it.
constexpr std::chrono::milliseconds kFlushTimeout{5000};
// Start and stop requests waiting for, or holding, the operation lock.
constexpr std::size_t kMaxOperations = 8;

constexpr char kClientClosed[] = "Client closed the pipe.";

// Network changes come in bursts (a link, its addresses, its routes): the
// routes follow once nothing has changed for this long, and a follow put off
// by a running start or stop is tried again after it.
constexpr std::chrono::milliseconds kNetworkSettle{500};

ServiceResponse Failure(std::string message) { return {false, "error", std::move(message)}; }

ServiceResponse Dispatch(const ServiceRequest& request, const Caller& caller) {
  try {
    return DispatchCommand(request, caller);
  } catch (const std::exception& e) {
    ServiceLog("VPN service request failed: " + LogField(e.what()));
    return Failure(std::string("VPN service request failed: ") + e.what());
  } catch (...) {
    ServiceResponse response = Failure("VPN service request failed with an unknown error.");
    ServiceLog(response.message);
    return response;
  }
}

// One client connection: its request is read, answered, and the answer waits
// (at most kFlushTimeout) until the client has taken it.
struct Connection {
  enum class Phase { kReading, kWorking, kWriting, kFlushing };
  std::uint64_t id = 0;
  platform::UniqueFd fd;
  Caller caller;
  Phase phase = Phase::kReading;
  protocol::FrameReader request;
  Clock::time_point deadline;
  bool late = false;  // the request bound ran out: closed once answered
  std::string output;
  std::size_t written = 0;
  std::chrono::milliseconds pause{1};
  Clock::time_point nextLook;
  bool registered = false;  // in the epoll set
  std::uint32_t events = 0;
};

struct Finished {
  std::uint64_t id;
  ServiceResponse response;
};

class Server {
 public:
  Server(StopEvent& stop) : stop_(stop) {}
  ~Server() {
    for (auto& [id, worker] : workers_) {
      if (worker.joinable()) worker.join();
    }
  }
  Status Init();
  void Add(platform::UniqueFd listener);
  // One turn of the loop; false once the server has stopped and drained.
  bool Turn();

 private:
  void Watch(int fd, std::uint32_t events, std::uint64_t tag);
  void SetEvents(Connection& c, std::uint32_t events);
  void AcceptAll();
  void Read(Connection& c);
  void RequestComplete(Connection& c);
  void Answer(Connection& c, const ServiceResponse& response);
  void Write(Connection& c);
  void Flush(Connection& c, bool readable);
  void Close(std::uint64_t id);
  void CollectFinished();
  void Expire(Clock::time_point now);
  int MillisUntilNextDeadline(Clock::time_point now) const;
  void ArmSettle();
  void NetworkSettled();

  StopEvent& stop_;
  platform::UniqueFd epoll_;
  platform::UniqueFd done_;  // eventfd: a worker has finished
  platform::UniqueFd listener_;
  std::optional<NetworkWatch> network_;
  platform::UniqueFd settle_;  // timerfd: the network has been quiet for kNetworkSettle
  std::map<std::uint64_t, Connection> connections_;
  std::map<uid_t, int> perUser_;
  std::uint64_t nextId_ = 5;  // 0: listener, 1: stop, 2: done, 3: network, 4: settle
  bool stopping_ = false;
  std::size_t operations_ = 0;  // workers not yet collected
  std::mutex finishedMutex_;
  std::deque<Finished> finished_;  // guarded by finishedMutex_
  std::map<std::uint64_t, std::thread> workers_;
};

constexpr std::uint64_t kListenerTag = 0;
constexpr std::uint64_t kStopTag = 1;
constexpr std::uint64_t kDoneTag = 2;
constexpr std::uint64_t kNetworkTag = 3;
constexpr std::uint64_t kSettleTag = 4;

Status Server::Init() {
  epoll_.reset(::epoll_create1(EPOLL_CLOEXEC));
  done_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!epoll_.valid() || !done_.valid()) {
    return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  }
  Watch(stop_.fd(), EPOLLIN, kStopTag);
  Watch(done_.get(), EPOLLIN, kDoneTag);
  // Without the network's notices the service still works; the routes then
  // stay where they were laid.
  auto network = NetworkWatch::Open();
  settle_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (network.ok() && settle_.valid()) {
    network_.emplace(std::move(network.value()));
    Watch(network_->fd(), EPOLLIN, kNetworkTag);
    Watch(settle_.get(), EPOLLIN, kSettleTag);
  } else {
    ServiceLog("Network changes are not watched: " +
               (network.ok() ? WindowsErrorText(static_cast<unsigned>(errno)) : network.error()));
  }
  return Status::Ok();
}

void Server::ArmSettle() {
  itimerspec when{};
  when.it_value.tv_sec = kNetworkSettle.count() / 1000;
  when.it_value.tv_nsec = (kNetworkSettle.count() % 1000) * 1000000;
  ::timerfd_settime(settle_.get(), 0, &when, nullptr);
}

void Server::NetworkSettled() {
  std::uint64_t expirations = 0;
  [[maybe_unused]] ssize_t n = ::read(settle_.get(), &expirations, sizeof expirations);
  if (!FollowNetworkChange()) ArmSettle();
}

void Server::Add(platform::UniqueFd listener) {
  listener_ = std::move(listener);
  ::fcntl(listener_.get(), F_SETFL, ::fcntl(listener_.get(), F_GETFL) | O_NONBLOCK);
  Watch(listener_.get(), EPOLLIN, kListenerTag);
}

void Server::Watch(int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = tag;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event);
}

void Server::SetEvents(Connection& c, std::uint32_t events) {
  if (c.registered && c.events == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = c.id;
  ::epoll_ctl(epoll_.get(), c.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd.get(), &event);
  c.registered = true;
  c.events = events;
}

void Server::AcceptAll() {
  for (;;) {
    platform::UniqueFd fd(
        ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid()) return;  // EAGAIN, or an error the next event repeats
    const platform::PeerCredentials peer = platform::GetPeerCredentials(fd.get());
    const uid_t uid = peer.known ? peer.uid : static_cast<uid_t>(-1);
    if (static_cast<int>(connections_.size()) >= kMaxConnections ||
        perUser_[uid] >= kMaxConnectionsPerUser) {
      continue;  // closed at once: one user cannot hold the service for others
    }
    if (peer.known) {
      ServiceLog("Client connected uid=" + std::to_string(peer.uid) +
                 " pid=" + std::to_string(peer.pid));
    }
    const std::uint64_t id = nextId_++;
    Connection& c = connections_[id];
    c.id = id;
    c.fd = std::move(fd);
    c.caller = Caller{peer.uid, peer.pid, peer.known};
    c.deadline = Clock::now() + Timings().requestRead;
    ++perUser_[uid];
    SetEvents(c, EPOLLIN | EPOLLRDHUP);
    // The request is often there already: no need to wait for the next turn.
    Read(c);  // may answer and close `c`
  }
}

void Server::Close(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  const uid_t uid = it->second.caller.known ? it->second.caller.uid : static_cast<uid_t>(-1);
  if (--perUser_[uid] <= 0) perUser_.erase(uid);
  connections_.erase(it);  // closing the descriptor takes it out of the epoll set
}

void Server::Read(Connection& c) {
  for (;;) {
    if (c.request.Complete()) {
      RequestComplete(c);
      return;
    }
    char buffer[65536];
    const std::size_t room = std::min(sizeof buffer, c.request.Missing());
    const ssize_t got = ::read(c.fd.get(), buffer, room);
    if (got == 0) {
      Answer(c, Failure(kClientClosed));
      return;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      Answer(c, Failure(WindowsErrorText(static_cast<unsigned>(errno))));
      return;
    }
    c.request.Append(buffer, static_cast<std::size_t>(got));
    if (c.request.TooLarge()) {
      Answer(c, Failure("VPN request is too large."));
      return;
    }
  }
}

void Server::RequestComplete(Connection& c) {
  ServiceRequest request;
  if (Status s = protocol::DecodeRequest(c.request.Body(), request); !s.ok()) {
    ServiceLog("DecodeRequest failed: " + LogField(s.error()));
    Answer(c, Failure(s.error()));
    return;
  }
  c.request.Clear();
  ServiceLog("Received request command=" + LogField(request.command) +
             " node=" + std::to_string(request.nodeId) + " " + LogField(request.nodeName));
  if (request.command != "start" && request.command != "stop") {
    Answer(c, Dispatch(request, c.caller));
    return;
  }
  if (operations_ >= kMaxOperations) {
    Answer(c, Failure("The VPN service is busy. Try again shortly."));
    return;
  }
  // Start and stop wait for the engine: a worker runs them while the loop
  // goes on serving everyone else.
  // Until the answer is there the connection is not watched: a client that
  // hangs up meanwhile is noticed when the answer cannot be written.
  c.phase = Connection::Phase::kWorking;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
  c.registered = false;
  ++operations_;
  const std::uint64_t id = c.id;
  const Caller caller = c.caller;
  workers_[id] = std::thread([this, id, caller, request = std::move(request)] {
    ServiceResponse response = Dispatch(request, caller);
    {
      std::lock_guard lock(finishedMutex_);
      finished_.push_back({id, std::move(response)});
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(done_.get(), &one, sizeof one);
  });
}

void Server::Answer(Connection& c, const ServiceResponse& response) {
  ServiceLog("Responding status=" + response.status + " ok=" + (response.ok ? "true" : "false") +
             " message=" + LogField(response.message));
  c.output = protocol::EncodeFrame(protocol::EncodeResponse(response));
  c.written = 0;
  c.request.Clear();
  c.phase = Connection::Phase::kWriting;
  // An answer the client does not take holds nobody up for long either.
  c.deadline = Clock::now() + kFlushTimeout;
  Write(c);
}

void Server::Write(Connection& c) {
  while (c.written < c.output.size()) {
    const ssize_t n = ::send(c.fd.get(), c.output.data() + c.written, c.output.size() - c.written,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        SetEvents(c, EPOLLOUT);
        return;
      }
      ServiceLog(std::string(c.written < 4 ? "Unable to write response size: "
                                           : "Unable to write response body: ") +
                 WindowsErrorText(static_cast<unsigned>(errno)));
      Close(c.id);
      return;
    }
    c.written += static_cast<std::size_t>(n);
  }
  // A client that let the request bound run out is closed at once; its
  // answer stays readable for it.
  if (c.late) {
    Close(c.id);
    return;
  }
  ::shutdown(c.fd.get(), SHUT_WR);
  c.phase = Connection::Phase::kFlushing;
  c.deadline = Clock::now() + kFlushTimeout;
  c.pause = std::chrono::milliseconds(1);
  c.nextLook = Clock::now();
  SetEvents(c, EPOLLIN | EPOLLRDHUP);
  Flush(c, false);
}

// Nothing wakes us when the client reads, only when it writes or hangs up:
// the send queue is looked at again after short, growing pauses.
void Server::Flush(Connection& c, bool readable) {
  if (readable) {
    char sink[4096];
    for (;;) {
      const ssize_t got = ::read(c.fd.get(), sink, sizeof sink);
      if (got > 0) continue;
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) break;
      Close(c.id);  // hung up, or broken
      return;
    }
  }
  int queued = 0;
  if (::ioctl(c.fd.get(), SIOCOUTQ, &queued) != 0 || queued <= 0) {
    Close(c.id);
    return;
  }
  c.nextLook = Clock::now() + c.pause;
  c.pause = std::min(c.pause * 2, std::chrono::milliseconds(50));
}

void Server::CollectFinished() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(done_.get(), &count, sizeof count);
  std::deque<Finished> finished;
  {
    std::lock_guard lock(finishedMutex_);
    finished.swap(finished_);
  }
  for (Finished& f : finished) {
    --operations_;
    if (auto worker = workers_.find(f.id); worker != workers_.end()) {
      worker->second.join();
      workers_.erase(worker);
    }
    auto it = connections_.find(f.id);
    if (it == connections_.end()) continue;
    Answer(it->second, f.response);
  }
}

void Server::Expire(Clock::time_point now) {
  std::vector<std::uint64_t> due;
  for (auto& [id, c] : connections_) {
    const bool flushDue = c.phase == Connection::Phase::kFlushing && now >= c.nextLook;
    const bool past = c.phase != Connection::Phase::kWorking && now >= c.deadline;
    if (flushDue || past) due.push_back(id);
  }
  for (std::uint64_t id : due) {
    auto it = connections_.find(id);
    if (it == connections_.end()) continue;
    Connection& c = it->second;
    switch (c.phase) {
      case Connection::Phase::kReading:
        // The whole request (length and body) must arrive within the request
        // bound, so a client that sends nothing, or half of it, holds nobody up.
        c.late = true;
        Answer(c, Failure(WindowsErrorText(ETIMEDOUT)));
        break;
      case Connection::Phase::kWriting:
        ServiceLog("Unable to write response: the client did not take it in time.");
        Close(id);
        break;
      case Connection::Phase::kFlushing:
        if (now >= c.deadline) {
          Close(id);
        } else {
          Flush(c, false);
        }
        break;
      case Connection::Phase::kWorking:
        break;
    }
  }
}

int Server::MillisUntilNextDeadline(Clock::time_point now) const {
  auto next = now + std::chrono::seconds(1);
  for (const auto& [id, c] : connections_) {
    if (c.phase == Connection::Phase::kWorking) continue;
    next = std::min(next, c.deadline);
    if (c.phase == Connection::Phase::kFlushing) next = std::min(next, c.nextLook);
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
  return static_cast<int>(std::max<long long>(wait, 0));
}

bool Server::Turn() {
  if (!stopping_ && stop_.IsSignalled()) {
    // No new requests; the answers of running operations are still given.
    stopping_ = true;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listener_.get(), nullptr);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, stop_.fd(), nullptr);
    std::vector<std::uint64_t> idle;
    for (const auto& [id, c] : connections_) {
      if (c.phase == Connection::Phase::kReading) idle.push_back(id);
    }
    for (std::uint64_t id : idle) Close(id);
  }
  if (stopping_ && operations_ == 0) {
    bool writing = false;
    for (const auto& [id, c] : connections_) {
      writing = writing || c.phase == Connection::Phase::kWriting;
    }
    if (!writing) return false;
  }
  std::array<epoll_event, 64> events{};
  const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                             MillisUntilNextDeadline(Clock::now()));
  for (int i = 0; i < n; ++i) {
    const std::uint64_t tag = events[static_cast<std::size_t>(i)].data.u64;
    if (tag == kStopTag) continue;  // seen at the top of the next turn
    if (tag == kDoneTag) {
      CollectFinished();
      continue;
    }
    if (tag == kNetworkTag) {
      if (network_->Drain()) ArmSettle();  // each change starts the quiet period again
      continue;
    }
    if (tag == kSettleTag) {
      NetworkSettled();
      continue;
    }
    if (tag == kListenerTag) {
      if (!stopping_) AcceptAll();
      continue;
    }
    auto it = connections_.find(tag);
    if (it == connections_.end()) continue;
    Connection& c = it->second;
    switch (c.phase) {
      case Connection::Phase::kReading:
        Read(c);
        break;
      case Connection::Phase::kWriting:
        Write(c);
        break;
      case Connection::Phase::kFlushing:
        Flush(c, true);
        break;
      case Connection::Phase::kWorking:
        break;  // not watched
    }
  }
  Expire(Clock::now());
  return true;
}

// Many clients at once need many descriptors: the soft limit goes up to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

Result<StopEvent*> StopEvent::Create() {
  platform::UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.valid()) return Status::Fail(WindowsErrorText(static_cast<unsigned>(errno)));
  return new StopEvent(std::move(fd));
}

void StopEvent::Signal() {
  std::uint64_t one = 1;
  // The counter never reaches its limit: a signalled event is never read.
  [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool StopEvent::IsSignalled() const {
  pollfd pfd{fd_.get(), POLLIN, 0};
  return ::poll(&pfd, 1, 0) > 0;
}

Status PipeServer(const std::string& socketPath, bool serviceMode, StopEvent& stop,
                  const std::function<void()>& onListening) {
  // Service mode: every local user may connect (only root can create the path).
  // Console mode: only the user who runs it.
  const mode_t mode = serviceMode ? 0666 : 0600;
  RaiseDescriptorLimit();
  platform::UniqueFd listener;
  while (!stop.IsSignalled()) {
    auto created = platform::ListenLocalSocket(socketPath, mode, kListenBacklog);
    if (created.ok()) {
      listener = std::move(created.value());
      break;
    }
    // A console server started beside a live one (two launches racing)
    // would wait for the path for ever: it leaves the path to that one.
    if (!serviceMode && platform::LocalServerIsLive(socketPath)) {
      const std::string text =
          "Another server is already listening on " + socketPath + "; exiting.";
      ServiceLog(text);
      return Status::Fail(text);
    }
    ServiceLog("CreateNamedPipe failed: " + created.error());
    pollfd pfd{stop.fd(), POLLIN, 0};
    ::poll(&pfd, 1, 1000);
  }
  if (!listener.valid()) return Status::Ok();
  Server server(stop);
  if (Status s = server.Init(); !s.ok()) {
    ::unlink(socketPath.c_str());
    return s;
  }
  server.Add(std::move(listener));
  if (onListening) onListening();
  while (server.Turn()) {
  }
  ::unlink(socketPath.c_str());
  return Status::Ok();
}

}  // namespace tavrix::service
