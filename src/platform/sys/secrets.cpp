/*
 * Keeps named secrets behind one interface, either in a map in memory or in the desktop's keyring.
 * OpenDesktopSecretStore probes for a secret service and returns null when there is none, which
 * leaves the caller to use the in-memory store. The in-memory store guards its map with a mutex;
 * the keyring store holds no state of its own and makes one blocking libsecret call per operation.
 */
#include "platform/sys/secrets.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace bvsys {

// Copies the secret out while the lock is held; `secret` is left untouched when the name is
// unknown.
bool SessionSecretStore::Lookup(const std::string& name, std::string& secret) {
  std::lock_guard guard(lock_);
  const auto it = secrets_.find(name);
  if (it == secrets_.end()) return false;
  secret = it->second;
  return true;
}

bool SessionSecretStore::Store(const std::string& name, const std::string&, const std::string& secret) {
  std::lock_guard guard(lock_);
  secrets_[name] = secret;
  return true;
}

// Erasing an unknown name also counts as success, since none is left either way.
bool SessionSecretStore::Forget(const std::string& name) {
  std::lock_guard guard(lock_);
  secrets_.erase(name);
  return true;
}

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {
      "org.belvor.Scada.Secret",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

class DesktopSecretStore final : public SecretStore {
 public:
  bool Persistent() const override { return true; }

  bool Lookup(const std::string& name, std::string& secret) override {
    GError* error = nullptr;
    // Both a failed call and a missing entry give null, so the caller can't tell them apart. The
    // attribute list must end with a null pointer.
    gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!found) return false;
    secret = found;
    secret_password_free(found);
    return true;
  }

  bool Store(const std::string& name, const std::string& label, const std::string& secret) override {
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       secret.c_str(), nullptr, &error, "name", name.c_str(),
                                                       nullptr);
    if (error) g_error_free(error);
    return stored;
  }

  bool Forget(const std::string& name) override {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
    // The call's own result is also false when nothing matched, so only an error counts as
    // failure.
    const bool cleared = error == nullptr;
    if (error) g_error_free(error);
    return cleared;
  }
};

}  // namespace

std::unique_ptr<SecretStore> OpenDesktopSecretStore() {
  // Without a session bus libsecret would try to start one: none is asked
  // for, the secrets stay in the program.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) g_error_free(error);
  if (!service) return nullptr;
  // The service was fetched only to see that one answers; the reference is dropped at once.
  g_object_unref(service);
  return std::make_unique<DesktopSecretStore>();
}

}  // namespace bvsys
