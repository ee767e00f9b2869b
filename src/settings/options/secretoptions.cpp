#include "settings/options/secretoptions.h"

#include <atomic>

namespace bvsettings {

namespace {

bvsys::SessionSecretStore& RunStore() {
  static bvsys::SessionSecretStore store;
  return store;
}

std::atomic<bvsys::SecretStore*>& Installed() {
  static std::atomic<bvsys::SecretStore*> store{nullptr};
  return store;
}

}  // namespace

bool IsSecretOption(std::wstring_view key) { return key == L"WebPassword"; }

bvsys::SecretStore& SecretOptionStore() {
  bvsys::SecretStore* store = Installed().load();
  return store ? *store : RunStore();
}

bvsys::SecretStore* SetSecretOptionStore(bvsys::SecretStore* store) { return Installed().exchange(store); }

bvsys::SecretStore* InstalledSecretOptionStore() { return Installed().load(); }

bool LookupSecretOption(const std::string& name, std::string& secret) {
  if (bvsys::SecretStore* store = Installed().load(); store && store->Lookup(name, secret)) return true;
  return RunStore().Lookup(name, secret);
}

bool KeepSecretOption(const std::string& name, const std::string& secret) {
  bvsys::SecretStore* store = Installed().load();
  RunStore().Forget(name);
  if (secret.empty()) {
    if (store) store->Forget(name);
    return true;
  }
  if (store && store->Persistent() && store->Store(name, "Belvor SCADA: " + name, secret)) return true;
  RunStore().Store(name, {}, secret);
  return false;
}

}  // namespace bvsettings
