// Smart routing: the configuration (with control patches) and the tables.
#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

struct Part {
  const char* urlKey;
  const char* digestKey;
  const char* table;
};

const Part kParts[] = {{"direct_ips_url", "direct_v4", "chnroutes2.txt"},
                       {"direct_ips_v6_url", "direct_v6", "gy6.txt"},
                       {"proxy_ips_url", "proxy_v4", "proxy_v4.txt"},
                       {"proxy_ips_v6_url", "proxy_v6", "proxy_v6.txt"}};

// The bytes the table's route answers with, failure rules that shape the
// body included (transport faults are not part of the body).
std::string servedBody(const State& s, const Table& t) {
  Reply r = Reply::text(t.content);
  if (const Fault* f = s.peekFault("/tables/" + t.name)) {
    if (f->replacesAnswer()) r = f->replacement();
    f->shape(r);
  }
  return r.body;
}

// A body that opens with a comment line is digested without that line; the
// client accepts both forms.
std::string tableDigest(const std::string& body) {
  const size_t lf = body.find('\n');
  if (lf != std::string::npos && trim(body.substr(0, lf)).rfind('#', 0) == 0)
    return sha256Hex(body.substr(lf + 1));
  return sha256Hex(body);
}

json baseConfig(const State& s) {
  json rules = json::object();
  for (const Part& p : kParts) rules[p.urlKey] = s.baseUrl + "/tables/" + p.table;
  return {{"mode", "smart"},
          {"default_action", "proxy"},
          {"update_interval_sec", 3600},
          {"routing_id", 7},
          {"dns", {{"nameservers", {"223.5.5.5", "119.29.29.29", "8.8.8.8"}}}},
          {"rules", rules},
          {"stats", {{"sha256", json::object()}}},
          // Only names the machine resolves on its own; the last two are
          // entries the client must skip without a lookup.
          {"bypass",
           {{"ips", {"114.114.114.114", "223.5.5.0/24"}},
            {"domains", {"localhost", "*.ads.example", "cdn.example/path"}}}}};
}

// A patch set this member, or replaced one of its parents by a non-object.
bool patched(const State& s, json::json_pointer at) {
  for (bool leaf = true; !at.empty(); at = at.parent_pointer(), leaf = false) {
    for (const json& p : s.smartPatches) {
      if (p.contains(at) && (leaf || !p.at(at).is_object())) return true;
    }
  }
  return false;
}

// Digests follow the table each URL names, unless a patch set them.
void fillDigests(const State& s, json& config) {
  const std::string prefix = s.baseUrl + "/tables/";
  std::string all;
  for (const Part& p : kParts) {
    const json::json_pointer at("/stats/sha256/" + std::string(p.digestKey));
    if (patched(s, at)) continue;
    const json url = config["rules"].is_object() ? config["rules"].value(p.urlKey, json()) : json();
    const Table* t = url.is_string() && url.get<std::string>().rfind(prefix, 0) == 0
                         ? s.table(url.get<std::string>().substr(prefix.size()))
                         : nullptr;
    if (!t) {
      if (config.contains(at)) config["stats"]["sha256"].erase(p.digestKey);
      continue;
    }
    config["stats"]["sha256"][p.digestKey] = tableDigest(servedBody(s, *t));
    all += config[at].get<std::string>();
  }
  if (!patched(s, json::json_pointer("/version")))
    config["version"] = "sim-" + sha256Hex(all).substr(0, 12);
}

json smartConfigRoute(State& s, const Request& req) {
  s.requireUser(req);
  return smartConfig(s);
}

Reply tableRoute(State& s, const Request& req) {
  const Table* t = s.table(req.match);
  return t ? Reply::text(t->content) : Reply::text("no such table\n", 404);
}

}  // namespace

json smartConfig(const State& s) {
  json config = baseConfig(s);
  for (const json& patch : s.smartPatches) config.merge_patch(patch);
  fillDigests(s, config);
  return config;
}

std::vector<ApiRoute> routingApiRoutes() {
  return {{"POST", "/api/server/routingTable/smartConfig", smartConfigRoute}};
}

std::vector<PageRoute> routingTableRoutes() { return {{"GET", "/tables/(.+)", tableRoute}}; }

}  // namespace tavrix::sim
