/*
 * Checks method channels over a MessengerHub that links a host side and an app side. Most tests
 * pair a host channel that has a handler with an app channel on the same name that invokes it,
 * then wait with PumpUntil until the reply callback has run. The cases cover replies from worker
 * threads, one answer per call, not-implemented answers for missing handlers or dropped results,
 * unreadable bytes, values nested too deep, shutdown, handle lifetimes and the awaitable
 * invokeMethod form.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "pump_until.h"

namespace tavrix::engine {
namespace {

using tavrix::test::PumpUntil;
using tavrix::test::StaysFalseFor;

// The hub is declared first, so it is built before both channels and destroyed after them.
struct Channels {
  MessengerHub hub;
  MethodChannel host{hub.host(), "test/channel"};
  MethodChannel app{hub.app(), "test/channel"};
};

TEST(MethodChannel, ReplyFromAWorkerThreadArrivesOnTheUiThread) {
  Channels c;
  c.host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    // The detached thread runs after the handler has returned, so it copies the method name and
    // takes ownership of the result instead of reading through the handler's reference.
    std::thread([name = call.method, r = std::move(result)] {
      r->Success(EncodableValue("answer to " + name));
    }).detach();
  });
  std::optional<MethodReply> reply;
  QThread* replyThread = nullptr;
  c.app.InvokeMethod("status", {}, [&](MethodReply r) {
    reply = std::move(r);
    // Records the thread the callback ran on, so the test can require that the answer reaches the
    // QCoreApplication thread even though Success was called from a detached std::thread.
    replyThread = QThread::currentThread();
  });
  ASSERT_TRUE(PumpUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->IsSuccess());
  EXPECT_EQ(reply->value, EncodableValue("answer to status"));
  EXPECT_EQ(replyThread, QCoreApplication::instance()->thread());
}

TEST(MethodChannel, EachCallIsAnsweredOnceAndUnansweredCallsAreNotLeftHanging) {
  Channels c;
  c.host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method == "twice") {
      result->Error("FIRST", "first answer");
      result->Success(EncodableValue("second answer"));  // ignored
    }
    // "dropped": the result goes away without an answer.
  });
  std::vector<MethodReply> twice;
  std::vector<MethodReply> dropped;
  c.app.InvokeMethod("twice", {}, [&](MethodReply r) { twice.push_back(std::move(r)); });
  c.app.InvokeMethod("dropped", {}, [&](MethodReply r) { dropped.push_back(std::move(r)); });
  ASSERT_TRUE(PumpUntil([&] { return !twice.empty() && !dropped.empty(); }));
  // Waits a while longer after the first answers, so a second Success or a duplicate
  // not-implemented reply would still show up here.
  EXPECT_TRUE(StaysFalseFor(50, [&] { return twice.size() > 1 || dropped.size() > 1; }));
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].code, "FIRST");
  ASSERT_EQ(dropped.size(), 1u);
  // A result destroyed without an answer still produces exactly one reply, marked not implemented.
  EXPECT_TRUE(dropped[0].IsNotImplemented());
}

TEST(MethodChannel, CallsWithoutHandlerOrWithBadBytesGetClearAnswers) {
  MessengerHub hub;
  MethodChannel app(hub.app(), "nobody/listens");
  std::optional<MethodReply> reply;
  app.InvokeMethod("anything", {}, [&](MethodReply r) { reply = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->IsNotImplemented());

  MethodChannel host(hub.host(), "bytes");
  bool handlerRan = false;
  host.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
    handlerRan = true;
    r->Success();
  });
  std::optional<MethodReply> bad;
  // Sends raw bytes that are not an encoded call, bypassing the channel's encoding, and decodes
  // the reply envelope by hand.
  hub.app()->Send("bytes", ByteMessage{0xff, 0x01}, [&](const ByteMessage& bytes) {
    bad = StandardMethodCodec::Instance().DecodeEnvelope(bytes).value();
  });
  ASSERT_TRUE(PumpUntil([&] { return bad.has_value(); }));
  // The bytes are refused before dispatch, so the handler never sees them.
  EXPECT_FALSE(handlerRan);
  EXPECT_EQ(bad->code, MethodChannel::kMalformedCallCode);
}

TEST(MethodChannel, ReplyAfterShutdownIsDroppedWithoutHarm) {
  // These three flags live outside the block because the detached worker and the final checks use
  // them after Channels has been destroyed.
  std::atomic<bool> release{false};
  std::atomic<bool> workerDone{false};
  bool replied = false;
  {
    Channels c;
    bool delivered = false;
    c.host.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
      delivered = true;
      std::thread([&, r = std::move(result)] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r->Success(EncodableValue("late"));
        workerDone = true;
      }).detach();
    });
    c.app.InvokeMethod("slow", {}, [&](MethodReply) { replied = true; });
    // Deliver the call, then tear everything down while the worker still holds the result.
    ASSERT_TRUE(PumpUntil([&] { return delivered; }));
    // Shuts the hub down while the worker still holds its MethodResult; the block's end then
    // destroys the channels and the hub.
    c.hub.Shutdown();
    EXPECT_FALSE(c.hub.host()->IsAvailable());
  }
  // Lets the worker call Success on a result whose hub is gone; the worker must finish and the app
  // callback must never run.
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return workerDone.load(); }));
  EXPECT_TRUE(StaysFalseFor(50, [&] { return replied; }));
}

TEST(MethodChannel, InvokeMethodIsAwaitable) {
  Channels c;
  c.host.SetMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    const auto* args = call.arguments.GetIf<EncodableMap>();
    // Calls without a map as arguments get an error; here that is the second invokeMethod, which
    // passes no arguments.
    if (args == nullptr) return result->Error("BAD", "no map");
    result->Success(args->at("n"));
  });
  std::optional<MethodReply> got;
  std::optional<std::string> thrown;
  // The method name and arguments are locals of the test, so they outlive the coroutine that
  // captures them by reference.
  const std::string echo = "echo";
  const EncodableValue args = EncodableMap{{"n", 41}};
  auto run = [&]() -> QCoro::Task<void> {
    got = co_await c.app.invokeMethod(echo, args);
    MethodReply failed = co_await c.app.invokeMethod(echo);
    try {
      // Throws MethodCallError for the failed reply; its code() and what() are joined below,
      // giving "BAD:no map".
      ValueOrThrow(failed, echo);
    } catch (const MethodCallError& e) {
      thrown = e.code() + ":" + e.what();
    }
  };
  auto task = run();
  // thrown is set last inside the coroutine, so once it holds a value the first awaited reply in
  // got has also arrived.
  ASSERT_TRUE(PumpUntil([&] { return thrown.has_value(); }));
  ASSERT_TRUE(got->IsSuccess());
  EXPECT_EQ(got->value, EncodableValue(41));
  EXPECT_EQ(*thrown, "BAD:no map");
}

// Wraps the value 1 in depth single-element lists, e.g. Nested(2) is [[1]] and Nested(0) is plain
// 1.
EncodableValue Nested(int depth) {
  EncodableValue v = 1;
  for (int i = 0; i < depth; ++i) v = EncodableList{v};
  return v;
}

TEST(MethodChannel, ValuesTooDeepToEncodeGetClearAnswers) {
  Channels c;
  c.host.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->Success(Nested(StandardMethodCodec::kMaxDepth + 1));
  });
  std::optional<MethodReply> refusedCall;
  // Arguments one level deeper than kMaxDepth cannot be encoded, so the call is refused inside
  // InvokeMethod and the callback runs before it returns.
  c.app.InvokeMethod("deep", Nested(StandardMethodCodec::kMaxDepth + 1),
                     [&](MethodReply r) { refusedCall = std::move(r); });
  // Refused before anything was sent: answered at once.
  ASSERT_TRUE(refusedCall.has_value());
  EXPECT_EQ(refusedCall->code, MethodChannel::kMalformedCallCode);

  std::optional<MethodReply> refusedAnswer;
  // This call goes through, but the handler's answer is too deep, so the app side gets
  // kMalformedReplyCode instead.
  c.app.InvokeMethod("shallow", {}, [&](MethodReply r) { refusedAnswer = std::move(r); });
  ASSERT_TRUE(PumpUntil([&] { return refusedAnswer.has_value(); }));
  EXPECT_EQ(refusedAnswer->code, MethodChannel::kMalformedReplyCode);

  // The awaitable form goes on without waiting for an answer that never comes.
  std::optional<MethodReply> awaited;
  const std::string method = "deep";
  const EncodableValue deep = Nested(StandardMethodCodec::kMaxDepth + 1);
  auto run = [&]() -> QCoro::Task<void> { awaited = co_await c.app.invokeMethod(method, deep); };
  auto task = run();
  // No pumping is needed, since the refused call completes the awaitable at once.
  ASSERT_TRUE(awaited.has_value());
  EXPECT_EQ(awaited->code, MethodChannel::kMalformedCallCode);
}

TEST(MethodChannel, DestroyedChannelTakesOnlyItsOwnHandlerAway) {
  MessengerHub hub;
  MethodChannel app(hub.appHandle(), "owned");
  auto ask = [&] {
    std::optional<MethodReply> reply;
    app.InvokeMethod("who", {}, [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(PumpUntil([&] { return reply.has_value(); }));
    // A missing reply becomes a failure value, so the comparisons below fail instead of reading an
    // empty optional.
    return reply.value_or(MethodReply::Failure("NO_ANSWER", ""));
  };
  auto answer = [](std::string who) {
    // Builds a handler that answers every call with the given name.
    return [who](const MethodCall&, std::unique_ptr<MethodResult> r) { r->Success(who); };
  };
  {
    MethodChannel first(hub.host(), "owned");
    first.SetMethodCallHandler(answer("first"));
    EXPECT_EQ(ask().value, EncodableValue("first"));
  }
  // Gone with its channel: nobody answers.
  EXPECT_TRUE(ask().IsNotImplemented());

  auto replaced = std::make_unique<MethodChannel>(hub.host(), "owned");
  replaced->SetMethodCallHandler(answer("old"));
  MethodChannel current(hub.host(), "owned");
  current.SetMethodCallHandler(answer("new"));
  replaced.reset();  // must not take "new" away
  EXPECT_EQ(ask().value, EncodableValue("new"));
}

TEST(MethodChannel, AppHandleOutlivesTheEngineSafely) {
  auto hub = std::make_unique<MessengerHub>();
  // The handle is taken from the hub but kept after the hub is destroyed; alive() reports whether
  // the hub still exists.
  MessengerHandle handle = hub->appHandle();
  EXPECT_TRUE(handle.alive());
  auto channel = std::make_unique<MethodChannel>(handle, "late");
  channel->SetMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> r) { r->Success(); });
  hub.reset();
  EXPECT_FALSE(handle.alive());
  bool replied = false;
  // With the hub gone, the invocation is never answered, so the callback must not run.
  channel->InvokeMethod("anything", {}, [&](MethodReply) { replied = true; });
  EXPECT_TRUE(StaysFalseFor(50, [&] { return replied; }));
  channel.reset();  // unregisters on a messenger whose engine is gone
}

}  // namespace
}  // namespace tavrix::engine
