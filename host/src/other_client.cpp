#include "other_client.h"

#include <dlfcn.h>

#include <QGuiApplication>
#include <cctype>
#include <cstring>

#include "platform/process.h"

namespace tavrix::host {
namespace {

// The few Xlib entry points used, loaded at run time so the host does not
// depend on libX11 where no X display is used.
struct Xlib {
  using Display = void;
  using Window = unsigned long;
  using Atom = unsigned long;
  Display* (*OpenDisplay)(const char*) = nullptr;
  Window (*DefaultRootWindow)(Display*) = nullptr;
  Atom (*InternAtom)(Display*, const char*, int) = nullptr;
  int (*GetWindowProperty)(Display*, Window, Atom, long, long, int, Atom, Atom*, int*,
                           unsigned long*, unsigned long*, unsigned char**) = nullptr;
  int (*Free)(void*) = nullptr;
  bool loaded = false;

  static const Xlib& Get() {
    static const Xlib lib = Load();
    return lib;
  }

 private:
  static Xlib Load() {
    Xlib x;
    void* h = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) return x;
    x.OpenDisplay = reinterpret_cast<decltype(x.OpenDisplay)>(::dlsym(h, "XOpenDisplay"));
    x.DefaultRootWindow =
        reinterpret_cast<decltype(x.DefaultRootWindow)>(::dlsym(h, "XDefaultRootWindow"));
    x.InternAtom = reinterpret_cast<decltype(x.InternAtom)>(::dlsym(h, "XInternAtom"));
    x.GetWindowProperty =
        reinterpret_cast<decltype(x.GetWindowProperty)>(::dlsym(h, "XGetWindowProperty"));
    x.Free = reinterpret_cast<decltype(x.Free)>(::dlsym(h, "XFree"));
    x.loaded =
        x.OpenDisplay && x.DefaultRootWindow && x.InternAtom && x.GetWindowProperty && x.Free;
    return x;
  }
};

constexpr long kAnyPropertyType = 0;

// Reads a whole property; empty when absent.
std::string ReadProperty(const Xlib& x, void* display, Xlib::Window window, Xlib::Atom property,
                         Xlib::Atom type, int* format = nullptr) {
  Xlib::Atom actualType = 0;
  int actualFormat = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (x.GetWindowProperty(display, window, property, 0, 1L << 16, 0, type, &actualType,
                          &actualFormat, &items, &after, &data) != 0 ||
      data == nullptr) {
    return {};
  }
  std::size_t bytes =
      items * static_cast<std::size_t>(actualFormat == 32 ? sizeof(long) : actualFormat / 8);
  std::string out(reinterpret_cast<const char*>(data), bytes);
  x.Free(data);
  if (format != nullptr) *format = actualFormat;
  return out;
}

}  // namespace

bool IsOtherClientProgramName(std::string_view name) {
  const std::size_t n = std::strlen(kOtherClientProgramPrefix);
  if (name.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != kOtherClientProgramPrefix[i]) {
      return false;
    }
  }
  return true;
}

bool OtherClientWindowExists() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
  const Xlib& x = Xlib::Get();
  if (!x.loaded) return false;
  // Opened on the first look and kept: a connection per second costs more
  // than the look itself.
  static void* const display = x.OpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool found = false;
  const Xlib::Window root = x.DefaultRootWindow(display);
  // An atom that does not exist yet (no window manager so far) is asked
  // for again next time.
  static Xlib::Atom clientList = 0, netName = 0, wmName = 0;
  if (clientList == 0) clientList = x.InternAtom(display, "_NET_CLIENT_LIST", 1);
  if (netName == 0) netName = x.InternAtom(display, "_NET_WM_NAME", 1);
  if (wmName == 0) wmName = x.InternAtom(display, "WM_NAME", 1);
  if (clientList != 0) {
    int format = 0;
    std::string list = ReadProperty(x, display, root, clientList, kAnyPropertyType, &format);
    if (format == 32) {
      const auto* windows = reinterpret_cast<const long*>(list.data());
      const std::size_t count = list.size() / sizeof(long);
      for (std::size_t i = 0; i < count && !found; ++i) {
        const auto window = static_cast<Xlib::Window>(windows[i]);
        if (netName != 0 && ReadProperty(x, display, window, netName, kAnyPropertyType) ==
                                kOtherClientWindowTitle) {
          found = true;
        } else if (wmName != 0 && ReadProperty(x, display, window, wmName, kAnyPropertyType) ==
                                      kOtherClientWindowTitle) {
          found = true;
        }
      }
    }
  }
  return found;
}

bool IsOtherClientRunning() {
  if (OtherClientWindowExists()) return true;
  // Asked once a second: the watch keeps what it learnt of the processes
  // that did not match.
  static platform::RunningProcessWatch processes(IsOtherClientProgramName);
  return processes.Look();
}

}  // namespace tavrix::host
