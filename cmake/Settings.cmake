# Build settings compiled into a generated header. Environment variables named in
# README.md override them at run time (tests, the demo).
set(TAVRIX_PROGRAMDATA_BASE "/var/lib" CACHE STRING "Base folder of the service's runtime data")
set(TAVRIX_SERVICE_PIPE_PATH "/run/TavrixVpnSvc/TavrixVpnSvc.sock" CACHE STRING "Service socket path in service mode")
set(TAVRIX_PROBE_HOST_A "www.gstatic.com" CACHE STRING "Tunnel probe host answering /generate_204")
set(TAVRIX_PROBE_HOST_B "www.cloudflare.com" CACHE STRING "Tunnel probe host answering /cdn-cgi/trace")
set(TAVRIX_SYSTEMD_UNIT_DIR "/etc/systemd/system" CACHE STRING "systemd unit folder")
set(TAVRIX_SYSTEMCTL "systemctl" CACHE STRING "systemctl command")
set(TAVRIX_API_HOST "api.tavrix.example" CACHE STRING "Vendor API host")
set(TAVRIX_WEB_HOST "www.tavrix.example" CACHE STRING "Vendor web-page host")
set(TAVRIX_LOG_HOST "log.tavrix.example" CACHE STRING "Log service host")
set(TAVRIX_ASSET_HOST "assets.tavrix.example" CACHE STRING "Asset storage host")
set(TAVRIX_ENVIRONMENT "test" CACHE STRING "Environment name")

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/tavrix/build_settings.h @ONLY)
add_library(tavrix_settings INTERFACE)
target_include_directories(tavrix_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
