/*
 * Runs the HTTP server with cpp-httplib. Every route group is registered at construction: API
 * handlers are wrapped in the {code, msg, data} envelope, page handlers answer as they are, and
 * control routes skip logging and faults. Each non-control request is converted to a Request,
 * logged and checked against the fault list. It is then handled while the State mutex is held.
 * bind must come before run, because it fixes the port, publishes baseUrl into State and then
 * resets State.
 */
#include "simulator.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

using Handler = std::function<Reply(State&, const Request&)>;

// Every list in <data-dir>/cidr, plus two small lists of our own that open
// with a comment line (their digests cover the lines after it).
std::vector<Table> loadTables(const std::string& dataDir) {
  std::vector<Table> tables;
  const std::filesystem::path dir = std::filesystem::path(dataDir) / "cidr";
  // A missing cidr directory is not an error here. The check below then fails for the two required
  // tables.
  if (std::filesystem::is_directory(dir)) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() != ".txt") continue;
      tables.push_back({entry.path().filename().string(), readFile(entry.path().string())});
    }
  }
  // Sorting by name makes the order independent of directory iteration, whose order the filesystem
  // does not specify.
  std::sort(tables.begin(), tables.end(),
            [](const Table& a, const Table& b) { return a.name < b.name; });
  // Only the two direct tables must come from disk. The proxy tables are built in and appended
  // after the sort and the check.
  for (const char* needed : {"chnroutes2.txt", "gy6.txt"}) {
    if (std::none_of(tables.begin(), tables.end(),
                     [needed](const Table& t) { return t.name == needed; })) {
      throw std::runtime_error("no table " + dir.string() + "/" + needed);
    }
  }
  // If the directory also holds proxy_v4.txt, both entries exist and State::table returns the
  // first one, which is the file from disk.
  tables.push_back(
      {"proxy_v4.txt",
       "# addresses routed through the tunnel\n8.8.4.0/24\n8.8.8.0/24\n1.0.0.0/24\n1.1.1.0/24\n"
       "9.9.9.0/24\n208.67.222.0/24\n"});
  tables.push_back(
      {"proxy_v6.txt",
       "# addresses routed through the tunnel\n2001:4860:4860::/48\n2606:4700:4700::/48\n"});
  return tables;
}

Request toRequest(const httplib::Request& h) {
  Request r;
  r.method = h.method;
  r.path = h.path;
  r.body = h.body;
  r.remoteAddr = h.remote_addr;
  // matches[1] is the first regex group, for example "hk.png" for /flags/hk.png. Routes without a
  // group leave match empty.
  if (h.matches.size() > 1) r.match = h.matches[1].str();
  // Header names are stored in lower case so that they can be looked up as "content-type" whatever
  // case the client sent.
  for (const auto& [k, v] : h.headers) r.headers.emplace(lower(k), v);
  for (const auto& [k, v] : h.params) r.query.emplace(k, v);
  if (r.header("content-type").rfind("application/x-www-form-urlencoded", 0) == 0)
    r.form = parseForm(h.body);
  // emplace does not overwrite, so a form field from the body wins over a query parameter with the
  // same name.
  for (const auto& [k, v] : h.params) r.form.emplace(k, v);
  // An empty body parses as JSON null. Unparseable JSON is also turned into null below, so
  // bodyJson is never a discarded value.
  r.bodyJson = json::parse(h.body.empty() ? std::string("null") : h.body, nullptr, false);
  if (r.bodyJson.is_discarded()) r.bodyJson = nullptr;
  return r;
}

// The API's envelope around a handler's data or business error.
Handler enveloped(ApiHandler handler) {
  // A business error keeps its own code and message. Any other exception becomes code 500 carrying
  // its message. Both results are still sent as a JSON reply.
  return [handler](State& s, const Request& req) {
    json env;
    try {
      env = {{"code", 200}, {"msg", "success"}, {"data", handler(s, req)}};
    } catch (const ApiError& e) {
      env = {{"code", e.code}, {"msg", e.msg}, {"data", nullptr}};
    } catch (const std::exception& e) {
      env = {
          {"code", 500}, {"msg", std::string("simulator error: ") + e.what()}, {"data", nullptr}};
    }
    return Reply::ofJson(env);
  };
}

}  // namespace

// options is declared before state, so it is already set when the initialiser reads
// options.dataDir. A table or OpenVPN file that cannot be read throws out of the Simulator
// constructor.
struct Simulator::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        state(options, loadTables(options.dataDir), loadOpenVpnSetup(options)) {}

  void logRequest(const httplib::Request& req);
  void serve(const httplib::Request& hreq, httplib::Response& res, const Handler& handler);
  void control(const httplib::Request& hreq, httplib::Response& res, PageHandler handler);
  void add(const char* method, const char* pattern, httplib::Server::Handler handler);
  void routes();

  Options options;
  State state;
  httplib::Server server;
  // Stays -1 until bind succeeds.
  int port = -1;
};

void Simulator::Impl::logRequest(const httplib::Request& req) {
  json headers = json::object();
  for (const auto& [k, v] : req.headers) headers[k] = v;
  json params = json::object();
  for (const auto& [k, v] : req.params) params[k] = v;
  // Called with the State mutex held. The log keeps only the 500 newest requests and drops the
  // oldest first.
  state.requests.push_back({{"method", req.method},
                            {"path", req.path},
                            {"headers", headers},
                            {"query", params},
                            {"body", req.body}});
  while (state.requests.size() > 500) state.requests.pop_front();
  if (!options.quiet) std::fprintf(stderr, "sim: %s %s\n", req.method.c_str(), req.path.c_str());
}

// Sends the reply; a fault may cut it short after announcing its whole
// length, or stream spaces for as long as the client reads.
void send(httplib::Response& res, const Reply& reply, const Fault* fault) {
  res.status = reply.status;
  if (fault && fault->endless) {
    // The provider writes 64 KiB of spaces per call and returns the write's result. Streaming
    // stops only when a write fails, for example when the client disconnects.
    res.set_chunked_content_provider(reply.type, [](size_t, httplib::DataSink& sink) {
      static const std::string block(64 * 1024, ' ');
      return sink.write(block.data(), block.size());
    });
  } else if (fault && fault->truncateAt && *fault->truncateAt < reply.body.size()) {
    // The full length is announced but only the prefix exists. A 1000-byte reply with truncateAt
    // 100 announces 1000 bytes and sends 100. The shared copy keeps the bytes alive after send
    // returns, because the provider runs later.
    auto body = std::make_shared<std::string>(reply.body.substr(0, *fault->truncateAt));
    res.set_content_provider(
        reply.body.size(), reply.type, [body](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < body->size()) sink.write(body->data() + offset, body->size() - offset);
          return false;  // aborts the answer: the connection closes short of its length
        });
  } else {
    res.set_content(reply.body, reply.type);
  }
}

void Simulator::Impl::serve(const httplib::Request& hreq, httplib::Response& res,
                            const Handler& handler) {
  const Request req = toRequest(hreq);
  std::optional<Fault> fault;
  {
    // Logging and taking the fault share one lock, so a fault with a hit count is used exactly
    // once per request.
    std::lock_guard<std::mutex> g(state.mutex);
    logRequest(hreq);
    fault = state.takeFault(req.path);
  }
  // The delay sleeps outside the lock, so other requests keep being served in the meantime.
  if (fault && fault->delayMs > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
  Reply reply;
  // A replacing fault skips the handler entirely, so that request changes no state.
  if (fault && fault->replacesAnswer()) {
    reply = fault->replacement();
  } else {
    std::lock_guard<std::mutex> g(state.mutex);
    reply = handler(state, req);
  }
  // Shaping applies to whichever reply came out, whether replaced or real.
  if (fault) fault->shape(reply);
  send(res, reply, fault ? &*fault : nullptr);
}

void Simulator::Impl::control(const httplib::Request& hreq, httplib::Response& res,
                              PageHandler handler) {
  // Control requests are not logged and never see faults. Any exception becomes a 400 with
  // {"error": message}.
  Reply reply;
  try {
    const Request req = toRequest(hreq);
    std::lock_guard<std::mutex> g(state.mutex);
    reply = handler(state, req);
  } catch (const std::exception& e) {
    reply = Reply::ofJson(json{{"error", e.what()}}, 400);
  }
  send(res, reply, nullptr);
}

void Simulator::Impl::add(const char* method, const char* pattern,
                          httplib::Server::Handler handler) {
  // Only GET, POST and DELETE can be registered. Any other method in a route table throws while
  // the Simulator is being constructed.
  const std::string m = method;
  if (m == "GET")
    server.Get(pattern, std::move(handler));
  else if (m == "POST")
    server.Post(pattern, std::move(handler));
  else if (m == "DELETE")
    server.Delete(pattern, std::move(handler));
  else
    throw std::logic_error("unsupported method " + m);
}

void Simulator::Impl::routes() {
  // API groups are wrapped in the envelope. The page groups below go through serve unchanged.
  for (auto group : {accountRoutes, nodeRoutes, commerceRoutes, rewardRoutes, routingApiRoutes}) {
    for (const ApiRoute& r : group()) {
      add(r.method, r.path,
          [this, h = enveloped(r.handler)](const auto& q, auto& s) { serve(q, s, h); });
    }
  }
  for (auto group : {routingTableRoutes, telemetryRoutes, webRoutes}) {
    for (const PageRoute& r : group()) {
      add(r.method, r.pattern,
          [this, h = Handler(r.handler)](const auto& q, auto& s) { serve(q, s, h); });
    }
  }
  // Control handlers go through control instead of serve.
  for (const PageRoute& r : controlRoutes()) {
    add(r.method, r.pattern, [this, h = r.handler](const auto& q, auto& s) { control(q, s, h); });
  }
}

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // Headers and body go out in separate writes; without this every answer on
  // a kept-alive connection waits for the client's delayed ACK.
  impl_->server.set_tcp_nodelay(true);
  // Every worker stays with its kept-alive connection for 5 s. A client opens
  // up to six per host for the API and six more for its log uploads, and a
  // test may run several clients: with the default eight workers the next
  // connection waits those 5 s.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  impl_->routes();
}

Simulator::~Simulator() = default;

// Before bind this shows port -1.
std::string Simulator::baseUrl() const {
  return "http://" + impl_->options.host + ":" + std::to_string(impl_->port);
}

int Simulator::bind() {
  Impl& i = *impl_;
  // Port 0 asks httplib for any free port and returns the one it picked. A fixed port that fails
  // to bind gives -1.
  i.port = i.options.port == 0
               ? i.server.bind_to_any_port(i.options.host)
               : (i.server.bind_to_port(i.options.host, i.options.port) ? i.options.port : -1);
  // baseUrl is stored even when binding failed. Every bind resets State, which drops users,
  // orders, patches and logs.
  std::lock_guard<std::mutex> g(i.state.mutex);
  i.state.baseUrl = baseUrl();
  i.state.reset();
  return i.port;
}

// Blocks until stop is called from another thread.
void Simulator::run() { impl_->server.listen_after_bind(); }
void Simulator::stop() { impl_->server.stop(); }

}  // namespace tavrix::sim
