// tavrix_tool api: one call to the vendor API through the client's own
// ApiClient (headers, limits, redirect rule, envelope), against the
// configured base URL, with the token of TAVRIX_API_TOKEN or of the stored
// session. The unwrapped data is printed as JSON.

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <cstdio>
#include <optional>

#include "app/app_context.h"
#include "command.h"
#include "core/json_read.h"
#include "engine/binary_messenger.h"
#include "host_link/channel_secret_store.h"
#include "secure_storage.h"

namespace tavrix::tool {
namespace {

using namespace tavrix::client;

constexpr char kUsage[] = "api [--form K=V]... [--json BODY] [--query K=V]... METHOD PATH";

struct ApiCall {
  QString method;
  QString path;
  Fields form;
  std::optional<QJsonObject> json;
  ApiClient::Query query;
};

// The call described by the arguments, or the reason they describe none.
std::optional<ApiCall> ParseArguments(const QStringList& args, QString* error) {
  ApiCall call;
  QStringList positional;
  for (int i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool takesValue = a == "--form" || a == "--json" || a == "--query";
    if (!takesValue) {
      positional << a;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = a + " needs a value";
      return std::nullopt;
    }
    const QString value = args[++i];
    if (a == "--json") {
      QJsonParseError parseError{};
      const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8(), &parseError);
      if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = "--json needs a JSON object";
        return std::nullopt;
      }
      call.json = doc.object();
      continue;
    }
    const qsizetype eq = value.indexOf('=');
    if (eq <= 0) {
      *error = a + " needs K=V";
      return std::nullopt;
    }
    if (a == "--form") {
      call.form.emplace_back(value.left(eq), value.mid(eq + 1));
    } else {
      call.query.append({value.left(eq), value.mid(eq + 1)});
    }
  }
  if (positional.size() != 2) {
    *error = "METHOD and PATH are required";
    return std::nullopt;
  }
  call.method = positional[0].toUpper();
  call.path = positional[1];
  if (call.method != "GET" && call.method != "POST") {
    *error = "METHOD is GET or POST";
  } else if (call.method == "GET" && (call.json || !call.form.empty())) {
    *error = "GET takes --query only";
  } else if (call.method == "POST" && !call.query.isEmpty()) {
    *error = "POST URLs carry no query";
  } else if (call.json && !call.form.empty()) {
    *error = "--form and --json exclude each other";
  } else {
    return call;
  }
  return std::nullopt;
}

struct Outcome {
  bool ok = false;
  QJsonValue data;
  QString failure;
};

QCoro::Task<QJsonObject> Send(ApiClient& api, const ApiCall& call) {
  if (call.method == "GET") co_return co_await api.getJson(call.path, call.query);
  if (call.json) co_return co_await api.postJson(call.path, call.json);
  co_return co_await api.postForm(call.path, call.form);
}

// Never throws: QCoro::waitFor would not return from a task that does.
QCoro::Task<Outcome> Run(ApiClient& api, ApiCall call) {
  Outcome out;
  try {
    const QJsonObject result = co_await Send(api, call);
    out.data = unwrap(result, [](const QJsonValue& data) { return data; });
    out.ok = true;
  } catch (const ApiException& e) {
    out.failure = QString::number(e.code()) + QLatin1Char(' ') + e.message();
  } catch (const std::exception& e) {
    out.failure = QString::fromUtf8(e.what());
  }
  co_return out;
}

int RunApi(const QStringList& args) {
  QString error;
  const std::optional<ApiCall> call = ParseArguments(args, &error);
  if (!call) {
    std::fprintf(stderr, "tavrix_tool api: %s\nusage: tavrix_tool %s\n", qUtf8Printable(error),
                 kUsage);
    return 2;
  }
  // Standard output carries the result alone.
  AppLogger::printToStderr(true);

  // The stored session is read the way the desktop host serves it to the
  // client: its secure-storage plug-in over a messenger.
  engine::MessengerHub hub;
  host::SecureStoragePlugin storage(hub.host(), host::UserSecureStore());
  AppContext::Options options;
  options.secretStore = std::make_shared<ChannelSecretStore>(hub.app());
  options.attachTelemetry = false;
  const QString token = qEnvironmentVariable("TAVRIX_API_TOKEN");
  if (!token.isEmpty()) options.apiToken = token;
  AppContext context(std::move(options));

  const Outcome outcome = QCoro::waitFor(Run(context.api(), *call));
  if (!outcome.ok) {
    std::fprintf(stderr, "tavrix_tool api: %s\n", qUtf8Printable(outcome.failure));
    return 1;
  }
  std::printf("%s\n", qUtf8Printable(toJsonText(outcome.data)));
  return 0;
}

}  // namespace
}  // namespace tavrix::tool

TAVRIX_TOOL_COMMAND(api, "api [--form K=V]... [--json BODY] [--query K=V]... METHOD PATH",
                    tavrix::tool::RunApi);
