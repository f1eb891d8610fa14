// The contract between the desktop host and the client application: the
// method channels on the engine's messenger, their methods and the keys of
// their argument and answer maps. Both sides name them from here only.
#pragma once

namespace tavrix::contract {

// The VPN service behind the host. App -> host: "prepare" (hosts without a
// permission step answer "not implemented"), "start" {start keys} ->
// {"ok","status","message"}, "stop" and "status" -> the same map,
// "isConnected" -> bool, "engines" -> list of engine names. Host -> app:
// "statusChanged" {"status","message"} or the status name alone.
namespace vpn {
inline constexpr char kChannel[] = "korvel_vpn";

inline constexpr char kPrepare[] = "prepare";
inline constexpr char kStart[] = "start";
inline constexpr char kStop[] = "stop";
inline constexpr char kStatus[] = "status";
inline constexpr char kIsConnected[] = "isConnected";
inline constexpr char kEngines[] = "engines";
inline constexpr char kStatusChanged[] = "statusChanged";

// Arguments of "start".
inline constexpr char kEngineKey[] = "engine";
inline constexpr char kConfigKey[] = "config";
inline constexpr char kProtocolKey[] = "protocol";
inline constexpr char kOvpnKey[] = "ovpn";
inline constexpr char kUsernameKey[] = "username";
inline constexpr char kPasswordKey[] = "password";
inline constexpr char kNodeIdKey[] = "nodeId";
inline constexpr char kNodeNameKey[] = "nodeName";
// Values of "engine", and the names "engines" lists.
inline constexpr char kOpenVpn[] = "openvpn";
inline constexpr char kSingBox[] = "sing_box";

// Keys of the answers and of "statusChanged".
inline constexpr char kOkKey[] = "ok";
inline constexpr char kStatusKey[] = "status";
inline constexpr char kMessageKey[] = "message";
}  // namespace vpn

// Hands a URL to the desktop's handler: "canLaunch" {"url"} -> bool,
// "launch" {"url"} -> bool. The URL travels fully percent-encoded.
namespace url_launcher {
inline constexpr char kChannel[] = "tavrix/url_launcher";
inline constexpr char kCanLaunch[] = "canLaunch";
inline constexpr char kLaunch[] = "launch";
inline constexpr char kUrlKey[] = "url";
}  // namespace url_launcher

// "open" {"url"} -> bool, "close" -> null.
namespace web_view {
inline constexpr char kChannel[] = "tavrix/web_view";
inline constexpr char kOpen[] = "open";
inline constexpr char kClose[] = "close";
inline constexpr char kUrlKey[] = "url";
}  // namespace web_view

// The host's encrypted secret store: "read" {"key"} -> text or null,
// "write" {"key","value"}, "delete" {"key"}, "containsKey" {"key"} -> bool,
// "readAll" -> map of texts, "deleteAll".
namespace secure_storage {
inline constexpr char kChannel[] = "tavrix/secure_storage";
inline constexpr char kRead[] = "read";
inline constexpr char kWrite[] = "write";
inline constexpr char kDelete[] = "delete";
inline constexpr char kContainsKey[] = "containsKey";
inline constexpr char kReadAll[] = "readAll";
inline constexpr char kDeleteAll[] = "deleteAll";
inline constexpr char kKeyKey[] = "key";
inline constexpr char kValueKey[] = "value";
}  // namespace secure_storage

// The tray, app -> host: "setStatus" {"status": VPN status name,
// "message"} -> tray state, "state" -> tray state, "trigger" {"action"} ->
// tray state (runs a menu action: "toggle", "show", "exportLogs", "quit").
namespace tray {
inline constexpr char kChannel[] = "tavrix/tray";
inline constexpr char kSetStatus[] = "setStatus";
inline constexpr char kState[] = "state";
inline constexpr char kTrigger[] = "trigger";
inline constexpr char kStatusKey[] = "status";
inline constexpr char kMessageKey[] = "message";
inline constexpr char kActionKey[] = "action";
}  // namespace tray

// The tray menu's choices, host -> app, without arguments.
namespace tray_actions {
inline constexpr char kChannel[] = "tavrix/tray_actions";
inline constexpr char kConnect[] = "connect";
inline constexpr char kDisconnect[] = "disconnect";
inline constexpr char kExportLogs[] = "exportLogs";
}  // namespace tray_actions

}  // namespace tavrix::contract
