// The engine that runs the client application (data/app.so) inside the host.
//
// The app library exports one C entry point:
//
//   extern "C" int TavrixAppEntry(void* engine, int argc, char** argv);
//
// `engine` is the tavrix::engine::Engine* that loaded it (see EngineFromHandle),
// argv holds the entry arguments (argv[argc] is null; the program name is not
// among them). The entry runs on the UI thread while the view is still hidden;
// it puts its content into engine->view() and opens its channels on
// engine->appMessenger(), a handle that stays safe to keep after the engine
// has gone (see MessengerHandle). It returns 0 on success; any other value fails the
// view controller. The library links libtavrix_engine.so, so it shares this
// engine's messenger. It stays loaded until the process ends.
#pragma once

#include <QPointer>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/binary_messenger.h"
#include "tavrix/status.h"

class QQuickView;

namespace tavrix::engine {

inline constexpr char kAppEntrySymbol[] = "TavrixAppEntry";
using AppEntryFunction = int (*)(void* engine, int argc, char** argv);

// The client application's files: the "data" folder and what it holds.
class EngineProject {
 public:
  explicit EngineProject(std::filesystem::path dataDirectory);
  // "data" next to the running executable.
  static EngineProject NextToExecutable();

  const std::filesystem::path& dataDirectory() const { return data_; }
  std::filesystem::path assetsDirectory() const { return data_ / "assets"; }
  std::filesystem::path icuDataPath() const { return data_ / "icudtl.dat"; }
  std::filesystem::path appLibraryPath() const { return data_ / "app.so"; }

  // Arguments handed to the app's entry (the program's arguments after its name).
  std::vector<std::string> entryArguments;
  // The host's company and product names, for the app's support folder.
  QString companyName;
  QString productName;

 private:
  std::filesystem::path data_;
};

class Engine;

// Anything a plug-in keeps alive for the engine's lifetime.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// What the engine hands one plug-in, under the plug-in's name.
class PluginRegistrar {
 public:
  PluginRegistrar(Engine* engine, std::string name) : engine_(engine), name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  Engine* engine() const { return engine_; }
  BinaryMessenger* messenger() const;
  QQuickView* view() const;
  void AddPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

 private:
  Engine* engine_;
  std::string name_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class Engine {
 public:
  Engine(EngineProject project, QQuickView* view);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Loads the app library and runs its entry.
  Status Run();

  const EngineProject& project() const { return project_; }
  QQuickView* view() const;
  // The host's end of the messenger, and the app's. The app keeps its end as
  // a handle: the app's objects may outlive the engine at shutdown.
  BinaryMessenger* messenger() { return hub_.host(); }
  MessengerHandle appMessenger() { return hub_.appHandle(); }

  // One registrar per plug-in name, created on first request.
  PluginRegistrar* GetRegistrarForPlugin(const std::string& name);

  // Runs `callback` once after the next frame has been rendered. A hidden view
  // renders that frame off screen, so the callback may show it.
  void SetNextFrameCallback(std::function<void()> callback);
  // Asks for a new frame.
  void ForceRedraw();
  // Re-reads the system's fonts after a font change.
  void ReloadSystemFonts();

  // Stops message delivery (later replies are dropped) and frees the plug-ins.
  void Shutdown();

 private:
  void FireFrameCallback();

  EngineProject project_;
  QPointer<QQuickView> view_;
  MessengerHub hub_;
  std::map<std::string, std::unique_ptr<PluginRegistrar>> registrars_;
  std::function<void()> frameCallback_;
  bool shutDown_ = false;
};

inline Engine* EngineFromHandle(void* handle) { return static_cast<Engine*>(handle); }

// Owns the Qt Quick view (the main window's whole content) and the engine.
class ViewController {
 public:
  // Creates a hidden view of width x height logical pixels, loads the app into
  // it and runs its entry. Fails when the library or its entry fails.
  static Result<std::unique_ptr<ViewController>> Create(int width, int height,
                                                        const EngineProject& project);
  ~ViewController();

  Engine* engine() const { return engine_.get(); }
  QQuickView* view() const { return view_.get(); }

 private:
  ViewController() = default;
  std::unique_ptr<QQuickView> view_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace tavrix::engine
