# The service on Windows (mingw-w64). The gates, the runners, the logs, the
# status rules and the wire format are the same sources as on Linux; the
# request server, the service host, the probes (WinHTTP) and the log watch are
# Windows files of their own, and routes are left to OpenVPN.
add_library(nlohmann_json_headers INTERFACE)
# nlohmann-json is header-only: its folder alone, not the rest of /usr/include.
set(tavrix_json_include ${CMAKE_BINARY_DIR}/generated/json)
file(MAKE_DIRECTORY ${tavrix_json_include})
file(CREATE_LINK /usr/include/nlohmann ${tavrix_json_include}/nlohmann SYMBOLIC)
target_include_directories(nlohmann_json_headers SYSTEM INTERFACE ${tavrix_json_include})

add_library(tavrix_service_core STATIC
  src/openvpn_gate.cpp
  src/openvpn_options.cpp
  src/singbox_gate.cpp
  src/dispatch.cpp
  src/engine_executables.cpp
  src/engine_state.cpp
  src/log_watch.cpp
  src/log_watch_win32.cpp
  src/openvpn_runner.cpp
  src/pipe_server_win32.cpp
  src/probes_win32.cpp
  src/runtime.cpp
  src/service_host_win32.cpp
  src/service_log.cpp
  src/service_routes_win32.cpp
  src/singbox_runner.cpp
  src/text_helpers.cpp
)
target_include_directories(tavrix_service_core PUBLIC src)
target_link_libraries(tavrix_service_core PUBLIC tavrix_protocol tavrix_platform tavrix_settings
                      winhttp PRIVATE nlohmann_json_headers)

add_executable(TavrixVpnSvc src/main.cpp)
target_link_libraries(TavrixVpnSvc PRIVATE tavrix_service_core)
