/*
 * Keeps secret options in an installed store, with a run-only store as fallback. The installed one
 * is held only as an atomic pointer, so its owner must keep it alive while it is installed.
 */
#include "settings/options/secretoptions.h"

#include <atomic>

namespace bvsettings {

namespace {

std::atomic<bvsys::SecretStore*>& Installed() {
  static std::atomic<bvsys::SecretStore*> store{nullptr};
  return store;
}

}  // namespace

bool IsSecretOption(std::wstring_view key) { return key == L"WebPassword"; }

bvsys::SecretStore& RunSecretOptionStore() {
  static bvsys::SessionSecretStore store;
  return store;
}

bvsys::SecretStore* SetSecretOptionStore(bvsys::SecretStore* store) { return Installed().exchange(store); }

bvsys::SecretStore* InstalledSecretOptionStore() { return Installed().load(); }

bool LookupSecretOption(const std::string& name, std::string& secret) {
  if (bvsys::SecretStore* store = Installed().load(); store && store->Lookup(name, secret)) return true;
  return RunSecretOptionStore().Lookup(name, secret);
}

bool KeepSecretOption(const std::string& name, const std::string& secret) {
  bvsys::SecretStore* store = Installed().load();
  // Drops the older run copy first, so a lookup cannot return it after the secret was cleared or
  // went to the installed store.
  RunSecretOptionStore().Forget(name);
  if (secret.empty()) {
    if (store) store->Forget(name);
    return true;
  }
  if (store && store->Persistent() && store->Store(name, "Belvor SCADA: " + name, secret)) return true;
  RunSecretOptionStore().Store(name, {}, secret);
  return false;
}

}  // namespace bvsettings
