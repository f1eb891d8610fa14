// Who a pipe client is on Windows: the SID table, the identity of a token and
// of a real pipe client, and whether a user still has processes.
//
// Wine runs every process as one user, usually with Administrators enabled,
// so a second user whose start or stop the service refuses cannot be made to
// exist here; the refusal and the take-over are the shared dispatch rule,
// tested over the real socket by the Linux service tests.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/named_pipe.h"
#include "platform/text.h"
#include "platform/users.h"

namespace tavrix {
namespace {

using platform::TokenIdentity;

TokenIdentity OwnIdentity() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  TokenIdentity identity = platform::IdentityOfToken(token);
  ::CloseHandle(token);
  return identity;
}

std::string UniquePipeName() {
  static std::atomic<int> counter{0};
  return "\\\\.\\pipe\\TavrixUsers-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(counter++);
}

// The identity the server end of a real pipe instance reads for a client
// opened with `flags` (CreateFileW's attributes: the impersonation it allows).
TokenIdentity ClientIdentity(DWORD flags) {
  const std::string name = UniquePipeName();
  auto server = platform::CreatePipeInstance(name, nullptr);
  if (!server.ok()) {
    ADD_FAILURE() << server.error();
    return {};
  }
  platform::UniqueHandle client(::CreateFileW(platform::Utf8ToWide(name).c_str(),
                                              GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                              OPEN_EXISTING, flags, nullptr));
  if (!client.valid()) {
    ADD_FAILURE() << "CreateFileW failed: " << ::GetLastError();
    return {};
  }
  auto stop = platform::CreateManualResetEvent();
  if (!stop.ok() || platform::WaitForClient(server.value().get(), stop.value().get()) !=
                        platform::ConnectOutcome::kConnected) {
    ADD_FAILURE() << "the client never connected";
    return {};
  }
  // The server end reads the client's token only after the client has
  // written (ImpersonateNamedPipeClient needs data read from the pipe).
  const char byte = 'x';
  DWORD written = 0;
  ::WriteFile(client.get(), &byte, 1, &written, nullptr);
  char got = 0;
  if (!platform::ReadPipeExact(server.value().get(), &got, 1, nullptr,
                               std::chrono::steady_clock::now() + std::chrono::seconds(10))
           .ok()) {
    ADD_FAILURE() << "the server never read the client's byte";
  }
  return platform::PipeClientIdentity(server.value().get());
}

TEST(SidTable, EachSidKeepsItsOwnIdAndTheIdGivesTheSidBack) {
  const std::string a = "S-1-5-21-111-222-333-1001";
  const std::string b = "S-1-5-21-111-222-333-1002";
  const platform::UserId idA = platform::UserIdOfSid(a);
  const platform::UserId idB = platform::UserIdOfSid(b);
  EXPECT_GE(idA, platform::kFirstSidUserId);
  EXPECT_GE(idB, platform::kFirstSidUserId);
  EXPECT_NE(idA, idB);
  EXPECT_EQ(platform::UserIdOfSid(a), idA);
  EXPECT_EQ(platform::UserIdOfSid(b), idB);
  EXPECT_EQ(platform::SidOfUserId(idA), a);
  EXPECT_EQ(platform::SidOfUserId(idB), b);
  EXPECT_EQ(platform::SidOfUserId(0), "");
  EXPECT_EQ(platform::SidOfUserId(static_cast<platform::UserId>(-1)), "");
}

TEST(TokenIdentity, OwnTokenIsKnownAndAdministratorsAreUidZero) {
  const TokenIdentity own = OwnIdentity();
  ASSERT_TRUE(own.known);
  EXPECT_EQ(own.sid.rfind("S-1-", 0), 0u) << own.sid;
  if (own.administrator) {
    EXPECT_EQ(own.uid, 0u);
  } else {
    EXPECT_EQ(own.uid, platform::UserIdOfSid(own.sid));
    EXPECT_GE(own.uid, platform::kFirstSidUserId);
  }
}

TEST(TokenIdentity, UnreadableTokenIsNobodys) {
  for (HANDLE token : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    const TokenIdentity identity = platform::IdentityOfToken(token);
    EXPECT_FALSE(identity.known);
    EXPECT_FALSE(identity.administrator);
    EXPECT_EQ(identity.uid, 0u);
    EXPECT_EQ(identity.sid, "");
  }
  // An event is no token: its information cannot be read.
  auto event = platform::CreateManualResetEvent();
  ASSERT_TRUE(event.ok());
  EXPECT_FALSE(platform::IdentityOfToken(event.value().get()).known);
}

TEST(PipeClientIdentity, ClientOnARealPipeIsItsTokensUser) {
  const TokenIdentity own = OwnIdentity();
  ASSERT_TRUE(own.known);
  const TokenIdentity client = ClientIdentity(0);
  ASSERT_TRUE(client.known) << "ImpersonateNamedPipeClient or OpenThreadToken failed";
  EXPECT_EQ(client.sid, own.sid);
  EXPECT_EQ(client.administrator, own.administrator);
  EXPECT_EQ(client.uid, own.uid);
}

TEST(PipeClientIdentity, AnonymousClientIsNobodys) {
  const TokenIdentity client = ClientIdentity(SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS);
  if (client.known) {
    GTEST_SKIP() << "this system hands the server the client's own token for an anonymous "
                    "client (Wine does not honour SECURITY_ANONYMOUS)";
  }
  EXPECT_FALSE(client.administrator);
  EXPECT_EQ(client.uid, 0u);
}

TEST(UserHasProcesses, OwnSidHasThisProcessAndAStrangersSidHasNone) {
  const TokenIdentity own = OwnIdentity();
  ASSERT_TRUE(own.known);
  EXPECT_TRUE(platform::UserHasProcesses(platform::UserIdOfSid(own.sid)));
  EXPECT_TRUE(platform::UserHasProcesses(0));  // administrators: LocalSystem always runs
  EXPECT_FALSE(platform::UserHasProcesses(platform::UserIdOfSid("S-1-5-21-999-888-777-4242")));
  EXPECT_FALSE(platform::UserHasProcesses(static_cast<platform::UserId>(-1)));
}

}  // namespace
}  // namespace tavrix
