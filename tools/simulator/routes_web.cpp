// The web pages the client opens in the browser (agreement, privacy policy,
// support, download, invitation, checkout) and the node logos of the asset host.
#include <map>

#include "png.h"
#include "routes.h"

namespace tavrix::sim {
namespace {

// Escapes the four characters that could open a tag or end a double-quoted attribute. Single
// quotes pass through unchanged. It is applied to the query fields that pages echo back.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The title goes into both <title> and <h1> as given, and the body is inserted as ready HTML. Only
// the callers' fixed text reaches either one unescaped.
Reply page(const std::string& title, const std::string& body, int status = 200) {
  return Reply::html("<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                         title + "</title></head>\n<body><h1>" + title + "</h1>\n" + body +
                         "\n</body></html>\n",
                     status);
}

Reply agreement(State&, const Request&) {
  return page("Tavrix加速器用户协议",
              "<p>本页面由模拟服务器提供，用于测试与演示。</"
              "p><p>使用本服务即表示您同意遵守本协议的全部条款。</p>");
}

Reply privacy(State&, const Request&) {
  return page(
      "Tavrix加速器隐私政策",
      "<p>本页面由模拟服务器提供，用于测试与演示。</p><p>我们仅收集提供服务所必需的信息。</p>");
}

Reply support(State&, const Request&) {
  return page("在线客服", "<p>客服稍后为您服务（模拟客服页面）。</p>");
}

Reply download(State&, const Request& req) {
  // The version comes from the request and is echoed back escaped, so "<b>" shows as "&lt;b&gt;"
  // rather than as markup.
  const std::string version = escapeHtml(req.field("version"));
  return page("下载 Tavrix加速器",
              "<p>最新版本：" + version + "</p><p>模拟下载页面，不提供安装包。</p>");
}

Reply invite(State&, const Request& req) {
  return page("邀请好友", "<p>邀请码：<strong>" + escapeHtml(req.field("code")) + "</strong></p>");
}

// Opening the page is the payment: a GET settles the order with the outcome
// set for orders (paid unless changed); a HEAD only looks.
Reply checkout(State& s, const Request& req) {
  // An unknown order id answers 404 without touching any order.
  auto it = s.orders.find(req.field("order_id"));
  if (it == s.orders.end()) return page("订单不存在", "<p>订单不存在</p>", 404);
  // Settling happens on every GET of the page. The order's state after the call decides which text
  // appears, so an outcome other than Paid shows the "not finished" page.
  if (req.method == "GET") settleOrder(s, it->second, s.commerce.outcome);
  const bool paid = it->second.state == OrderState::Paid;
  return page(paid ? "支付成功" : "支付未完成", paid ? "<p>模拟支付已完成，可以回到客户端。</p>"
                                                     : "<p>订单状态已更新，请回到客户端查看。</p>");
}

Reply flag(State&, const Request& req) {
  // Each flag is a list of stripe colours handed to stripedPng.
  static const Rgb red{0xDE, 0x29, 0x10}, white{0xF5, 0xF5, 0xF5}, blue{0x3C, 0x3B, 0x6E},
      green{0x64, 0xBF, 0x2C};
  static const std::map<std::string, std::vector<Rgb>> flags = {{"hk.png", {red, white, red}},
                                                                {"jp.png", {white, red, white}},
                                                                {"us.png", {blue, white, red}},
                                                                {"sg.png", {red, white}},
                                                                {"default.png", {green}}};
  // A name not in the map answers 404. This includes the seeded "/flags/missing.png" logo.
  auto it = flags.find(req.match);
  if (it == flags.end()) return Reply::text("no such image\n", 404);
  // The image is drawn anew as a 64×64 PNG on every request.
  return {200, stripedPng(64, 64, it->second), "image/png"};
}

}  // namespace

std::vector<PageRoute> webRoutes() {
  return {
      {"GET", "/user-agreement.html", agreement},
      {"GET", "/privacy-policy.html", privacy},
      {"GET", "/support.html", support},
      {"GET", "/download", download},
      {"GET", "/invite", invite},
      {"GET", "/pay/checkout", checkout},
      {"GET", "/flags/(.+)", flag},
  };
}

}  // namespace tavrix::sim
