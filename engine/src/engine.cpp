/*
 * Loads the app library, calls its entry function with the engine and the project's arguments, and
 * then serves the app with per-plugin registrars, a one-shot next-frame callback and redraws of
 * the view. ViewController::Create works in order: bundled fonts are registered, the view is
 * created and sized, and the engine is built on it and run, so a failed Run fails Create.
 * Engine::Shutdown does its work once, from ViewController's destructor or Engine's own, and drops
 * the pending frame callback, the messenger hub and the registrars.
 */
#include "engine/engine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <vector>

#include "platform/process.h"

namespace tavrix::engine {

EngineProject::EngineProject(std::filesystem::path dataDirectory)
    : data_(std::move(dataDirectory)) {}

EngineProject EngineProject::NextToExecutable() {
  return EngineProject(std::filesystem::path(platform::ExecutableDirectory()) / "data");
}

BinaryMessenger* PluginRegistrar::messenger() const { return engine_->messenger(); }
QQuickView* PluginRegistrar::view() const { return engine_->view(); }

Engine::Engine(EngineProject project, QQuickView* view)
    : project_(std::move(project)), view_(view) {}

Engine::~Engine() { Shutdown(); }

QQuickView* Engine::view() const { return view_.data(); }

Status Engine::Run() {
  const std::string path = project_.appLibraryPath().string();
  // Checked first so a missing file gets a clear message rather than the loader's.
  if (!std::filesystem::is_regular_file(project_.appLibraryPath())) {
    return Status::Fail("Application library not found: " + path);
  }
  // Never unloaded: Qt keeps meta-objects and QML types of the library alive
  // for as long as the process runs.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves every symbol during dlopen, so an unresolved one fails here; RTLD_LOCAL
  // keeps the library's symbols out of the global namespace.
  if (library == nullptr) {
    const char* why = ::dlerror();
    return Status::Fail("Unable to load " + path + ": " + (why != nullptr ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<AppEntryFunction>(::dlsym(library, kAppEntrySymbol));
  if (entry == nullptr) {
    return Status::Fail(path + " does not export " + kAppEntrySymbol);
  }
  // Copied because argv needs mutable char pointers; argv ends with a null pointer as in C main,
  // and argc excludes it, so two arguments give argc 2 and three pointers.
  std::vector<std::string> arguments = project_.entryArguments;
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = 0;
  // No exception leaves Run: each becomes a failed Status.
  try {
    rc = entry(this, static_cast<int>(arguments.size()), argv.data());
  } catch (const std::exception& e) {
    return Status::Fail(std::string("Application entry failed: ") + e.what());
  } catch (...) {
    return Status::Fail("Application entry failed with an unknown error");
  }
  if (rc != 0) return Status::Fail("Application entry returned " + std::to_string(rc));
  return Status::Ok();
}

PluginRegistrar* Engine::GetRegistrarForPlugin(const std::string& name) {
  // One registrar per name, created on first request; later calls return the same pointer until
  // Shutdown clears the map.
  auto& slot = registrars_[name];
  if (!slot) slot = std::make_unique<PluginRegistrar>(this, name);
  return slot.get();
}

void Engine::SetNextFrameCallback(std::function<void()> callback) {
  // A new callback replaces one still pending; each call adds one more single-shot frameSwapped
  // connection, and whichever path fires first runs the callback current at that moment.
  frameCallback_ = std::move(callback);
  if (!view_) return;
  QObject::connect(
      view_.data(), &QQuickWindow::frameSwapped, view_.data(), [this] { FireFrameCallback(); },
      Qt::SingleShotConnection);
  // A hidden window renders nothing by itself: render its first frame off
  // screen once the app's content is in place (after the current event).
  QTimer::singleShot(0, view_.data(), [this] {
    // Skipped when a swapped frame already ran the callback, when the view is gone, or when the
    // window is exposed and will swap a frame itself.
    if (!frameCallback_ || !view_ || view_->isExposed()) return;
    QImage frame = view_->grabWindow();
    if (frame.isNull()) qWarning("engine: the first frame could not be rendered off screen");
    // Runs even when grabbing failed, so the caller is not left waiting.
    FireFrameCallback();
  });
}

void Engine::FireFrameCallback() {
  // exchange empties the slot before the call, so the callback runs at most once and may install a
  // new one from inside.
  if (auto callback = std::exchange(frameCallback_, nullptr)) callback();
}

void Engine::ForceRedraw() {
  if (view_) view_->update();
}

void Engine::ReloadSystemFonts() {
  // Qt's font database follows the system's font configuration by itself;
  // a new frame picks the change up.
  ForceRedraw();
}

void Engine::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  // Cleared first so no frame callback reaches a shut-down engine.
  frameCallback_ = nullptr;
  hub_.Shutdown();
  registrars_.clear();
}

namespace {

// The app's bundled fonts (data/assets/fonts/*.otf, *.ttf) are registered
// before the window exists: a font registered later makes Qt Quick drop its
// font caches and lay every text out again at the first frame.
void RegisterBundledFonts(const std::filesystem::path& assets) {
  // Every filesystem call takes this error_code, so an unreadable folder or entry is skipped
  // rather than throwing.
  std::error_code error;
  const std::filesystem::path folder = assets / "fonts";
  if (!std::filesystem::is_directory(folder, error)) return;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::path& path = entry.path();
    if (entry.is_regular_file(error) && (path.extension() == ".otf" || path.extension() == ".ttf"))
      files.push_back(path);
  }
  // Sorted so fonts register in the same order on every run, whatever order the directory lists
  // them in.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    // A negative id means Qt refused the file; the remaining fonts still load.
    if (QFontDatabase::addApplicationFont(QString::fromStdString(path.string())) < 0)
      qWarning("engine: the bundled font %s could not be loaded", path.c_str());
  }
}

}  // namespace

Result<std::unique_ptr<ViewController>> ViewController::Create(int width, int height,
                                                               const EngineProject& project) {
  RegisterBundledFonts(project.assetsDirectory());
  std::unique_ptr<ViewController> controller(new ViewController());
  controller->view_ = std::make_unique<QQuickView>();
  controller->view_->setResizeMode(QQuickView::SizeRootObjectToView);
  controller->view_->resize(width, height);
  controller->engine_ = std::make_unique<Engine>(project, controller->view_.get());
  // On failure the controller is destroyed on return, and its destructor shuts the engine down.
  if (Status s = controller->engine_->Run(); !s.ok()) return s;
  return controller;
}

ViewController::~ViewController() {
  // The engine shuts down, dropping its frame callback and messenger, before the view it points at
  // is destroyed.
  if (engine_) engine_->Shutdown();
  view_.reset();
  engine_.reset();
}

}  // namespace tavrix::engine
