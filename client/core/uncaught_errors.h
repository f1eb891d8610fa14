// Errors nobody caught: the two top-level hooks that log them, and the texts
// a failure log line is made of.
#pragma once

#include <QString>
#include <exception>

namespace tavrix::client {

// Installs the two top-level error hooks: Qt's message handler (QML errors
// and warnings are logged as errors after Qt's own output) and the handler
// used by spawnDetached() for failures escaping coroutines and event handlers.
void installUncaughtErrorHooks();
// Logs "Platform uncaught error=" + the error + its stack; the process goes on.
void reportUncaughtError(std::exception_ptr error);
// The calling thread's stack, one frame per line (for failure log lines).
QString currentStackTrace();
// Text of an exception: ApiException's message, what() of std::exception.
QString errorText(std::exception_ptr error);

}  // namespace tavrix::client
