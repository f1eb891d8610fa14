// Processes on Windows. Engines start without inherited handles (only the
// output file when their output is redirected) and without a window, inside
// one job object that kills them when the service's last handle to it closes.
// <windows.h> comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <map>
#include <mutex>

#include "platform/error_text.h"
#include "platform/process.h"
#include "platform/text.h"

namespace tavrix::platform {
namespace {

Status LastErrorFailure() { return Status::Fail(WindowsErrorText(::GetLastError())); }

// One job for the process's lifetime; its handle is never closed before exit.
HANDLE EngineJob() {
  // The lambda runs once, on the first call, and C++ makes that first initialization thread-safe.
  // If CreateJobObjectW fails the static stays null, and SpawnProcess then skips job assignment.
  // The result of SetInformationJobObject is not checked, so a job without the kill-on-close limit
  // is still returned.
  static HANDLE job = [] {
    HANDLE h = ::CreateJobObjectW(nullptr, nullptr);
    if (h != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      ::SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    return h;
  }();
  return job;
}

// Appends one argument quoted so that the usual Microsoft C runtime command-line parsing yields it
// back unchanged. An empty argument still gets quotes, so it appears as "" instead of vanishing.
void AppendQuoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out.push_back('"');
  // Backslashes are counted, not copied, because how many get written depends on what follows
  // them.
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote, so a\"b becomes
    // a\\\"b (1*2+1 = 3 backslashes). Backslashes before any other character stay literal, so a\b
    // stays a\b.
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
}

// The environment block: ours, with `extra` NAME=value entries set on top.
std::wstring EnvironmentBlock(const std::vector<std::string>& extra) {
  std::map<std::wstring, std::wstring, std::less<>> entries;
  // Names are compared uppercased, so PATH and Path land on one entry, as Windows environment
  // names are case-insensitive.
  auto key = [](const std::wstring& name) {
    std::wstring upper = name;
    for (auto& c : upper) c = static_cast<wchar_t>(::towupper(c));
    return upper;
  };
  // Keyed by the uppercased name, holding the name as spelt and its value. std::map keeps the keys
  // sorted, and the block is written in that order.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> byKey;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // The search for '=' starts at index 1 because Windows keeps hidden entries whose name
      // begins with '=' (per-drive directories such as =C:=C:\dir). Such entries keep that leading
      // '=' as part of their name.
      const std::size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      byKey[key(entry.substr(0, eq))] = {entry.substr(0, eq), entry.substr(eq + 1)};
    }
    ::FreeEnvironmentStringsW(block);
  }
  // Extras are applied after the inherited entries and in their own order. A later value for a
  // name therefore replaces an earlier one whatever its case, and takes the newer spelling. An
  // entry with no '=' or an empty name is skipped.
  for (const std::string& e : extra) {
    const std::wstring entry = Utf8ToWide(e);
    const std::size_t eq = entry.find(L'=');
    if (eq == std::wstring::npos || eq == 0) continue;
    byKey[key(entry.substr(0, eq))] = {entry.substr(0, eq), entry.substr(eq + 1)};
  }
  std::wstring out;
  for (const auto& [k, v] : byKey) out += v.first + L"=" + v.second + L'\0';
  // Each entry already ends in a NUL, and this second NUL ends the whole block, as CreateProcessW
  // expects of a Unicode environment.
  out.push_back(L'\0');
  return out;
}

// Opens a redirect target whose handle the child can inherit. An empty path opens NUL, so that
// stream is discarded. Append mode writes with FILE_APPEND_DATA and OPEN_ALWAYS, keeping what is
// there; otherwise CREATE_ALWAYS truncates. On failure the result is INVALID_HANDLE_VALUE with the
// last error set.
HANDLE OpenOutput(const std::string& path, bool append) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const std::wstring wide = path.empty() ? std::wstring(L"NUL") : Utf8ToWide(path);
  HANDLE h = ::CreateFileW(wide.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           append || path.empty() ? OPEN_ALWAYS : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h;
}

}  // namespace

ProcessHandle::~ProcessHandle() {
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(handle_));
}

// Polls the exit code under the lock and caches the first exit it sees in exited_ and exitCode_,
// so later calls make no system call. A failing GetExitCodeProcess is recorded as an exit with
// code 0.
bool ProcessHandle::IsRunning() {
  std::lock_guard lock(mutex_);
  if (exited_ || handle_ == nullptr) return false;
  DWORD code = 0;
  if (::GetExitCodeProcess(static_cast<HANDLE>(handle_), &code) && code == STILL_ACTIVE) {
    return true;
  }
  exited_ = true;
  exitCode_ = static_cast<int>(code);
  return false;
}

// A null handle counts as already exited. A negative timeout is clamped to 0, which gives a single
// poll. The wait runs without the mutex, and IsRunning then records the exit code.
bool ProcessHandle::WaitForExit(std::chrono::milliseconds timeout) {
  if (handle_ == nullptr) return true;
  const DWORD ms = static_cast<DWORD>(timeout.count() < 0 ? 0 : timeout.count());
  if (::WaitForSingleObject(static_cast<HANDLE>(handle_), ms) != WAIT_OBJECT_0) return false;
  return !IsRunning();
}

// Signals are not delivered on Windows, so this always reports failure.
bool ProcessHandle::Signal(int) { return false; }

// The first duration is ignored: the process is killed at once with exit code 0. If
// TerminateProcess fails but the process has exited meanwhile, the method still goes on to wait.
bool ProcessHandle::Terminate(std::chrono::milliseconds, std::chrono::milliseconds timeout) {
  if (!IsRunning()) return true;
  if (!::TerminateProcess(static_cast<HANDLE>(handle_), 0) && IsRunning()) return false;
  return WaitForExit(timeout);
}

// The executable and each argument are quoted by AppendQuoted and joined with single spaces. For
// example, C:\Program Files\x.exe with {"-v", ""} gives "C:\Program Files\x.exe" -v "".
std::string BuildCommandLine(const std::string& executable,
                             const std::vector<std::string>& arguments) {
  std::string line;
  AppendQuoted(line, executable);
  for (const auto& arg : arguments) {
    line.push_back(' ');
    AppendQuoted(line, arg);
  }
  return line;
}

Result<std::unique_ptr<ProcessHandle>> SpawnProcess(const SpawnOptions& options) {
  // Kept non-const because CreateProcessW may write into its command-line buffer.
  std::wstring commandLine = Utf8ToWide(BuildCommandLine(options.executable, options.arguments));
  const std::wstring environment = EnvironmentBlock(options.extraEnvironment);
  const std::wstring folder = Utf8ToWide(options.workingDirectory);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  BOOL inherit = FALSE;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
  // If either path is set, both streams are redirected, and an empty one goes to NUL.
  if (!options.stdoutPath.empty() || !options.stderrPath.empty()) {
    // Only the output files are inheritable handles of ours at this moment
    // that the child is meant to see.
    out = OpenOutput(options.stdoutPath, options.appendOutput);
    if (out == INVALID_HANDLE_VALUE) return LastErrorFailure();
    // The same path for both streams shares one handle, and so one file position.
    if (options.stderrPath == options.stdoutPath) {
      err = out;
    } else {
      err = OpenOutput(options.stderrPath, options.appendOutput);
      if (err == INVALID_HANDLE_VALUE) {
        Status failed = LastErrorFailure();
        ::CloseHandle(out);
        return failed;
      }
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = err;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    // With STARTF_USESTDHANDLES all three fields are used, so our standard input is passed through
    // as well.
    inherit = TRUE;
  }
  PROCESS_INFORMATION info{};
  // CREATE_SUSPENDED keeps the child from running any code until it has been placed in the job.
  // CREATE_UNICODE_ENVIRONMENT matches the wide block built above.
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  const auto create = [&](DWORD extra) {
    return ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags | extra,
                            const_cast<wchar_t*>(environment.c_str()),
                            folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  };
  // A process that outlives us leaves a job we may be in, where that job allows it.
  BOOL created = create(options.outliveUs ? CREATE_BREAKAWAY_FROM_JOB : 0);
  // Breakaway is refused with access denied when our own job forbids it. The child is then created
  // without breakaway, and it is still kept out of EngineJob by the outliveUs check below.
  if (!created && options.outliveUs && ::GetLastError() == ERROR_ACCESS_DENIED) created = create(0);
  // The error is saved before the CloseHandle calls can overwrite it.
  const DWORD error = ::GetLastError();
  // Our copies of the output handles are closed whether or not creation worked, since the child
  // has inherited its own. The check against out keeps a shared handle from being closed twice.
  if (err != nullptr && err != out) ::CloseHandle(err);
  if (out != nullptr) ::CloseHandle(out);
  if (!created) return Status::Fail(WindowsErrorText(error));
  if (!options.outliveUs) {
    // A failed assignment is ignored and the child runs outside the job. The thread is resumed
    // only after assignment, and its handle is then dropped.
    if (HANDLE job = EngineJob()) ::AssignProcessToJobObject(job, info.hProcess);
  }
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  // The process handle passes to ProcessHandle, whose destructor closes it.
  return std::make_unique<ProcessHandle>(static_cast<pid_t>(info.dwProcessId), info.hProcess);
}

Result<std::unique_ptr<ProcessHandle>> OpenProcess(pid_t pid) {
  // Asks only for what ProcessHandle uses: SYNCHRONIZE for waits, PROCESS_TERMINATE, and limited
  // query rights for the exit code.
  HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                           FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return LastErrorFailure();
  return std::make_unique<ProcessHandle>(pid, h);
}

std::string ProcessExecutable(pid_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return {};
  // 32768 wide characters is the longest extended-length path. size goes in as the capacity and
  // comes back as the number of characters written, not counting the terminator.
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  const BOOL ok = ::QueryFullProcessImageNameW(h, 0, buffer.data(), &size);
  ::CloseHandle(h);
  if (!ok) return {};
  buffer.resize(size);
  return WideToUtf8(buffer);
}

std::optional<unsigned long long> ProcessStartTime(pid_t pid) {
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL ok = ::GetProcessTimes(h, &created, &exited, &kernel, &user);
  ::CloseHandle(h);
  if (!ok) return std::nullopt;
  // The FILETIME creation time (100 ns units since 1601 UTC) is joined into one 64-bit value.
  // Together with the pid, it tells a reused pid from the earlier process.
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Passes only the executable's file name, not its full path, and stops at the first match. A
// snapshot that cannot be taken gives false.
bool AnyRunningProcess(const std::function<bool(std::string_view)>& match) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more && !found;
       more = ::Process32NextW(snapshot, &entry)) {
    found = match(WideToUtf8(entry.szExeFile));
  }
  ::CloseHandle(snapshot);
  return found;
}

std::string ExecutablePath() {
  std::wstring buffer(260, L'\0');
  for (;;) {
    // When the buffer is too small, GetModuleFileNameW truncates and returns the buffer size, so
    // the buffer is doubled and the call retried (260, 520, 1040 ...). A return of 0 means
    // failure.
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return WideToUtf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string ExecutableDirectory() {
  const std::string path = ExecutablePath();
  const std::size_t cut = path.find_last_of("\\/");
  // "C:\app\svc.exe" gives "C:\app"; a path with no separator gives an empty string.
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Only openvpn has standard install folders to try; any other engine name gets an empty list.
std::vector<std::string> SystemEnginePaths(std::string_view engine) {
  if (engine == "openvpn") {
    return {"C:\\Program Files\\OpenVPN\\bin\\openvpn.exe",
            "C:\\Program Files (x86)\\OpenVPN\\bin\\openvpn.exe"};
  }
  return {};  // sing-box is only ever the copy beside the service
}

}  // namespace tavrix::platform
