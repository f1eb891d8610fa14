// Rewards, notices and the version check.
#include "routes.h"
#include "util.h"

namespace tavrix::sim {
namespace {

json shareInfo(State& s, const Request& req) {
  User& u = s.requireUser(req);
  return json{{"invite_code", u.inviteCode},
              {"share_url", s.baseUrl + "/invite?code=" + u.inviteCode},
              {"promotion_label", "邀请好友得时长"},
              {"promotion_introduce", "好友通过邀请码注册，双方各得 1 天加速时长"},
              {"invite_gift_duration", "1440"},
              {"qr_code", ""}};
}

json signInfo(State& s, const Request& req) {
  User& u = s.requireUser(req);
  // Days are whole kDay periods since the epoch, so the signed state flips at that boundary, not
  // at local midnight.
  return json{{"signed", u.lastSignDay == nowSeconds() / kDay ? 1 : 0}, {"duration", 60}};
}

json signAdd(State& s, const Request& req) {
  User& u = s.requireUser(req);
  const int64_t today = nowSeconds() / kDay;
  if (u.lastSignDay == today) throw ApiError{1005, "今日已签到"};
  u.lastSignDay = today;
  // Signing in adds an hour to the trial, counted from now if it has already run out.
  u.freeTrialUntil = std::max(u.freeTrialUntil, nowSeconds()) + 3600;
  // The duration here is text, while signInfo reports it as a number.
  return json{{"signed", 1}, {"duration", "60"}};
}

json notice(State&, const Request&) {
  // The notices are fixed; one has no title, one has padded content and one is empty.
  return json{{"list",
               {{{"title", "系统公告"}, {"content", "欢迎使用 Tavrix加速器"}},
                {{"content", "  新加坡线路已上线  "}},
                {{"content", ""}}}}};
}

json latestVersion(State& s, const Request&) {
  // The version answer is fixed, and force_update is the text "0".
  return json{{"version", "1.0.1"},
              {"download_url", s.baseUrl + "/download?version=1.0.1"},
              {"force_update", "0"}};
}

}  // namespace

std::vector<ApiRoute> rewardRoutes() {
  return {
      {"POST", "/api/user/profile/shareInfo", shareInfo},
      {"POST", "/api/user/sign/info", signInfo},
      {"POST", "/api/user/sign/add", signAdd},
      {"POST", "/api/cms/cms/notice", notice},
      {"GET", "/api/app/version/latest", latestVersion},
  };
}

}  // namespace tavrix::sim
