// The Credential Manager store against the real CredReadW/CredWriteW/CredDeleteW of the
// system (Wine's, in the test run's private prefix).
#include "platform/windows/credential_store.hpp"

#include <gtest/gtest.h>
#include <windows.h>
#include <wincred.h>

namespace hv::platform::windows {
namespace {

constexpr std::string_view kService = "halvane-launcher-test";
constexpr std::string_view kAccount = "auth-token";

// Each test begins and ends without the test entry. Credentials outlive the process, so one left
// behind by an interrupted run would otherwise be found by the next. The results are dropped
// because there is often nothing to remove.
class WindowsCredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { (void)store->remove(kService, kAccount); }
  void TearDown() override { (void)store->remove(kService, kAccount); }
  std::shared_ptr<CredentialStore> store = make_windows_credential_store();
};

TEST_F(WindowsCredentialStoreTest, RoundTripReplaceAndDelete) {
  // The Cyrillic letter takes two bytes in UTF-8, so the round trip covers more than ASCII.
  ASSERT_TRUE(store->write(kService, kAccount, "token-Ж-1"));
  auto read = store->read(kService, kAccount);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>("token-Ж-1"));

  // Another store object (a later start) finds the same credential.
  auto again = make_windows_credential_store()->read(kService, kAccount);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, std::optional<std::string>("token-Ж-1"));

  // Writing to a pair that already has a value replaces it; no removal is needed in between.
  ASSERT_TRUE(store->write(kService, kAccount, "token-2"));
  EXPECT_EQ(*store->read(kService, kAccount), std::optional<std::string>("token-2"));

  auto removed = store->remove(kService, kAccount);
  ASSERT_TRUE(removed) << removed.error();
  // The outer result tells whether the call worked, the inner bool whether there was an entry to
  // delete.
  EXPECT_TRUE(*removed);
  auto gone = store->read(kService, kAccount);
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->has_value());
}

TEST_F(WindowsCredentialStoreTest, AMissingEntryIsAbsenceNotAFailure) {
  auto read = store->read(kService, kAccount);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->has_value());
  auto removed = store->remove(kService, kAccount);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(*removed);
  // What the system says underneath: error 1168.
  PCREDENTIALW cred = nullptr;
  // The store turns this code into an empty optional for read and into false for remove.
  EXPECT_FALSE(::CredReadW(credential_target(kService, kAccount).c_str(), CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(WindowsCredentialStoreTest, TheEntryIsAGenericCredentialNamedByThePair) {
  ASSERT_TRUE(store->write(kService, kAccount, "secret"));
  PCREDENTIALW cred = nullptr;
  // The target name is spelled out instead of built with credential_target, so a change of its
  // format, which would lose sight of entries already stored, fails here.
  ASSERT_TRUE(::CredReadW(L"halvane-launcher-test/auth-token", CRED_TYPE_GENERIC, 0, &cred));
  EXPECT_EQ(std::wstring(cred->UserName), L"auth-token");
  // The blob is raw bytes with a separate length and no terminator, so both are needed to build
  // the string.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize), "secret");
  EXPECT_EQ(cred->Persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  ::CredFree(cred);

  // Another account of the same service is another entry.
  EXPECT_FALSE(store->read(kService, "other-account")->has_value());
}

// These steps change the store of the whole process, so the replacement is taken out again at the
// end by passing null.
TEST(WindowsCredentialStoreDefault, TheStoreInUseIsTheCredentialManagerUnlessReplaced) {
  auto first = credential_store();
  ASSERT_TRUE(first);
  EXPECT_EQ(credential_store(), first);  // one store for the process

  auto replacement = make_windows_credential_store();
  auto previous = set_credential_store(replacement);
  EXPECT_EQ(previous, first);
  EXPECT_EQ(credential_store(), replacement);
  set_credential_store(nullptr);
  auto restored = credential_store();
  // The replacement is still held here, so its address cannot have been reused for the restored
  // store.
  EXPECT_NE(restored, replacement);
  // Only the success of the call matters: an account without an entry still counts as a good read.
  EXPECT_TRUE(restored->read(kService, "nobody"));
}

}  // namespace
}  // namespace hv::platform::windows
