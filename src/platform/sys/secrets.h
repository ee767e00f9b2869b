// Secrets the user asks the program to keep, such as a proxy's password:
// kept by the desktop's secret service (the keyring, through libsecret),
// never in a file of the program's.
//
// Where the user's session has no secret service (no session bus, no
// keyring answering), secrets live only as long as the program runs
// (SessionSecretStore).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace bvsys {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Whether what is stored outlives the program.
  virtual bool Persistent() const = 0;
  // The secret stored under `name`; false when there is none.
  virtual bool Lookup(const std::string& name, std::string& secret) = 0;
  // Stores `secret` under `name` (replacing one stored before); `label` is
  // what the keyring shows the user. False when it could not be stored.
  virtual bool Store(const std::string& name, const std::string& label, const std::string& secret) = 0;
  // Removes the secret of `name`; true when none is left.
  virtual bool Forget(const std::string& name) = 0;
};

// The secrets of this run only.
class SessionSecretStore final : public SecretStore {
 public:
  bool Persistent() const override { return false; }
  bool Lookup(const std::string& name, std::string& secret) override;
  bool Store(const std::string& name, const std::string& label, const std::string& secret) override;
  bool Forget(const std::string& name) override;

 private:
  std::mutex lock_;
  std::map<std::string, std::string> secrets_;
};

// The desktop's secret service, when the user's session has one that
// answers; null otherwise. Its secrets carry the program's own schema and
// `name` as their attribute.
std::unique_ptr<SecretStore> OpenDesktopSecretStore();

}  // namespace bvsys
