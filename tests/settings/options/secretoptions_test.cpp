/*
 * Checks that the proxy password is kept in a secret store and not in the profile file, including
 * the move of a password found there in plain text. AppOptions reaches the store set by
 * SetSecretOptionStore; when no store keeps the secret, a copy held for the run serves later
 * AppOptions objects. Store and copy outlive an options object, so tests must reset both.
 */
#include "settings/options/secretoptions.h"

#include <gtest/gtest.h>

#include <map>

#include "settings/options/appoptions.h"
#include "settings/profile_fixture.h"

namespace {

// A keyring that keeps what it is given (or refuses everything).
class Keyring : public bvsys::SecretStore {
 public:
  bool Persistent() const override { return true; }
  bool Lookup(const std::string& name, std::string& secret) override {
    const auto it = secrets.find(name);
    if (it == secrets.end()) return false;
    secret = it->second;
    return true;
  }
  bool Store(const std::string& name, const std::string&, const std::string& secret) override {
    // A refusal leaves any secret already held under the name untouched.
    if (refuse) return false;
    secrets[name] = secret;
    return true;
  }
  bool Forget(const std::string& name) override {
    secrets.erase(name);
    return true;
  }
  std::map<std::string, std::string> secrets;
  bool refuse = false;
};

class SecretOptionTest : public TempProfileTest {
 protected:
  void TearDown() override {
    // The store is dropped first, because keyring_ dies with the fixture. The empty secret then
    // clears the copy held for the run, which the next test would otherwise read.
    bvsettings::SetSecretOptionStore(nullptr);
    bvsettings::KeepSecretOption("WebPassword", "");
    TempProfileTest::TearDown();
  }
  bool InProfileFile(const wchar_t* key) {
    // Flush first, so that the answer reflects changes still waiting in memory.
    m_user->Flush();
    return UserFileData().Find(L"Options", key) != nullptr;
  }
  Keyring keyring_;
};

TEST_F(SecretOptionTest, TheProxyPasswordGoesToTheKeyringNeverToTheProfile) {
  bvsettings::SetSecretOptionStore(&keyring_);
  {
    AppOptions options;
    options.WebPassword.Set(L"pässword", true);
    options.WebUsername.Set(L"user", true);
  }
  EXPECT_FALSE(InProfileFile(L"WebPassword"));
  // The user name was set by the same kind of call, so the password's absence is not just a
  // missing save.
  EXPECT_TRUE(InProfileFile(L"WebUsername"));
  EXPECT_EQ(keyring_.secrets["WebPassword"], "p\xc3\xa4ssword");
  AppOptions options;
  // A new object has nothing loaded, so this value comes from outside the first one.
  EXPECT_EQ(options.WebPassword.Get(), L"pässword");
  // An empty password is forgotten.
  options.WebPassword.Set(L"", true);
  EXPECT_EQ(keyring_.secrets.count("WebPassword"), 0u);
}

TEST_F(SecretOptionTest, APlainPasswordLeftInTheProfileMovesToTheKeyring) {
  m_user->WriteProfileString(L"Options", L"WebPassword", L"old");
  struct Case {
    bool keyring, refuse, moved;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  for (const Case& c : cases) {
    // Written again for each case, since the case before ends with the entry removed.
    m_user->WriteProfileString(L"Options", L"WebPassword", L"old");
    keyring_.secrets.clear();
    keyring_.refuse = c.refuse;
    bvsettings::SetSecretOptionStore(c.keyring ? &keyring_ : nullptr);
    bvsettings::KeepSecretOption("WebPassword", "");
    AppOptions options;
    // Reading gives the old password in all three cases; it leaves the profile only if the keyring
    // accepted it.
    EXPECT_EQ(options.WebPassword.Get(), L"old");
    EXPECT_EQ(InProfileFile(L"WebPassword"), !c.moved) << c.keyring << c.refuse;
    // Without a keyring that keeps it, a new password lives for the run and
    // the plain one is taken out of the profile.
    options.WebPassword.Set(L"new", true);
    EXPECT_FALSE(InProfileFile(L"WebPassword"));
    AppOptions again;
    EXPECT_EQ(again.WebPassword.Get(), L"new");
    EXPECT_EQ(keyring_.secrets.count("WebPassword"), c.keyring && !c.refuse ? 1u : 0u);
  }
}

}  // namespace
