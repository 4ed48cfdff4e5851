// A saved password on Linux is sealed with AES-256-GCM under a random key of the user's own,
// and that key lives in the user's keyring behind the Secret Service (GNOME Keyring, KWallet,
// KeePassXC). The settings file then holds only bytes that this user's unlocked keyring can
// open: a copy on another account or machine meets another key, or none.
#include <libsecret/secret.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/data_protection.h"
#include "platform/linux/user_key_cipher.h"

namespace ironvale::platform {

namespace {

constexpr const char* application_attribute = "ironvale-launcher";
constexpr const char* key_label = "Ironvale Launcher: clave para las contraseñas guardadas de la cuenta del juego";

const char* const text_no_provider =
    "no hay ningún llavero en esta sesión (Secret Service): instale y abra GNOME Keyring, KWallet o KeePassXC";
const char* const text_locked = "el llavero del usuario está bloqueado y no se pudo desbloquear";
const char* const text_damaged =
    "los datos protegidos están dañados o no tienen el formato de este lanzador";
const char* const text_wrong_key =
    "no se pudieron descifrar con la clave de este usuario (datos de otro usuario, de otra máquina, o dañados)";

// The key's item in the keyring: a schema of our own, so no other program's item can match.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.ironvale.launcher.UserKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectUnref>;
using ItemPtr = std::unique_ptr<SecretItem, GObjectUnref>;
using HashPtr = std::unique_ptr<GHashTable, HashUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The key in memory, wiped when it goes.
struct HeldKey {
  UserKey bytes{};
  HeldKey() = default;
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  ~HeldKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

std::string with_detail(const char* text, const GError* error) {
  std::string out = text;
  if (error && error->message && *error->message) out += std::string(" (") + error->message + ")";
  return out;
}

// A failure of a call to the Secret Service, read as the player can act on it.
std::string service_failure(const GError* error) {
  if (error && error->domain == G_DBUS_ERROR &&
      (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
       error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
       error->code == G_DBUS_ERROR_NO_SERVER))
    return text_no_provider;
  if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) return with_detail(text_locked, error);
  return with_detail("el Secret Service no respondió", error);
}

// GLib would start a bus of its own through dbus-launch when none is configured; a launcher
// must not leave daemons behind, so the session's bus has to be there already.
Status require_session_bus() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return {};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    struct stat st {};
    if (::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return {};
  }
  return fail("no hay sesión de D-Bus (DBUS_SESSION_BUS_ADDRESS), así que no se llega al llavero del usuario (Secret Service)");
}

Result<ServicePtr> open_service() {
  if (auto bus = require_session_bus(); !bus) return std::unexpected(bus.error());
  GError* raw = nullptr;
  // GLib's shared session connection ends the whole process when the bus goes away; a lost
  // keyring is an error for one command, never a reason to quit the launcher.
  if (GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw)) {
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    g_object_unref(connection);
  } else {
    ErrorPtr error(raw);
    return fail(with_detail("no se pudo abrir la sesión de D-Bus para llegar al llavero (Secret Service)", error.get()));
  }
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) return fail(service_failure(error.get()));
  return service;
}

HashPtr key_attributes() {
  HashPtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("application"), const_cast<char*>(application_attribute));
  return attributes;
}

// Two launchers creating the key at once each add an item; every reader then takes the oldest
// one (the keyring numbers its items in creation order within a second), so both seal under
// the same key and neither's blob is orphaned.
bool created_before(SecretItem* a, SecretItem* b) {
  const guint64 ca = secret_item_get_created(a), cb = secret_item_get_created(b);
  if (ca != cb) return ca < cb;
  const std::string pa = g_dbus_proxy_get_object_path(G_DBUS_PROXY(a));
  const std::string pb = g_dbus_proxy_get_object_path(G_DBUS_PROXY(b));
  if (pa.size() != pb.size()) return pa.size() < pb.size();
  return pa < pb;
}

// The user's key, or nullopt when the keyring holds none yet.
Result<std::optional<std::unique_ptr<HeldKey>>> find_key(SecretService* service) {
  GError* raw = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  HashPtr attributes = key_attributes();
  ItemListPtr items(secret_service_search_sync(service, key_schema(), attributes.get(), flags, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return fail(service_failure(error.get()));
  SecretItem* oldest = nullptr;
  for (GList* l = items.get(); l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (!oldest || created_before(item, oldest)) oldest = item;
  }
  if (!oldest) return std::optional<std::unique_ptr<HeldKey>>();
  if (secret_item_get_locked(oldest)) return fail(text_locked);
  ValuePtr value(secret_item_get_secret(oldest));
  if (!value) return fail(text_locked);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (!bytes || length != user_key_size)
    return fail("la clave de las contraseñas guardadas en el llavero está dañada; bórrela del llavero y vuelva a guardar la contraseña");
  auto key = std::make_unique<HeldKey>();
  std::copy(bytes, bytes + length, key->bytes.begin());
  return std::optional<std::unique_ptr<HeldKey>>(std::move(key));
}

Status create_key(SecretService* service) {
  GError* raw = nullptr;
  CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return fail(service_failure(error.get()));
  if (!collection) return fail("el Secret Service no tiene un llavero predeterminado donde guardar la clave");

  HeldKey key;
  if (RAND_bytes(key.bytes.data(), static_cast<int>(key.bytes.size())) != 1)
    return fail("no se pudo generar una clave aleatoria");
  // libsecret copies the bytes into memory it wipes itself.
  ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(key.bytes.data()), static_cast<gssize>(key.bytes.size()),
                                  "application/octet-stream"));
  HashPtr attributes = key_attributes();
  ItemPtr item(secret_item_create_sync(collection.get(), key_schema(), attributes.get(), key_label, value.get(),
                                       SECRET_ITEM_CREATE_NONE, nullptr, &raw));
  error.reset(raw);
  if (!item) return fail(service_failure(error.get()));
  return {};
}

std::string openssl_failure(const char* what) {
  const unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code) ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return std::string("OpenSSL ") + what + (code ? std::string(": ") + text : std::string());
}

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

}  // namespace

std::string_view data_protection_name() { return "Secret Service"; }

Status check_sealed_layout(std::span<const std::uint8_t> sealed) {
  if (sealed.size() < sealed_overhead || sealed[0] != sealed_version) return fail(text_damaged);
  return {};
}

Result<std::vector<std::uint8_t>> seal_with_key(const UserKey& key, std::span<const std::uint8_t> plain) {
  if (plain.size() > static_cast<std::size_t>(INT32_MAX) - sealed_overhead) return fail("el texto es demasiado largo");
  std::vector<std::uint8_t> out(sealed_overhead + plain.size());
  out[0] = sealed_version;
  std::uint8_t* nonce = out.data() + 1;
  std::uint8_t* cipher = nonce + sealed_nonce_size;
  std::uint8_t* tag = cipher + plain.size();
  if (RAND_bytes(nonce, static_cast<int>(sealed_nonce_size)) != 1) return fail(openssl_failure("RAND_bytes"));
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(sealed_nonce_size), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &length, out.data(), 1) != 1 ||
      (!plain.empty() && EVP_EncryptUpdate(ctx.get(), cipher, &length, plain.data(), static_cast<int>(plain.size())) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + plain.size(), &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(sealed_tag_size), tag) != 1)
    return fail(openssl_failure("AES-256-GCM"));
  return out;
}

Result<std::vector<std::uint8_t>> open_with_key(const UserKey& key, std::span<const std::uint8_t> sealed) {
  if (auto layout = check_sealed_layout(sealed); !layout) return std::unexpected(layout.error());
  const std::uint8_t* nonce = sealed.data() + 1;
  const std::uint8_t* cipher = nonce + sealed_nonce_size;
  const std::size_t cipher_size = sealed.size() - sealed_overhead;
  std::vector<std::uint8_t> tag(cipher + cipher_size, cipher + cipher_size + sealed_tag_size);
  std::vector<std::uint8_t> plain(cipher_size);
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(sealed_nonce_size), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &length, sealed.data(), 1) != 1 ||
      (cipher_size && EVP_DecryptUpdate(ctx.get(), plain.data(), &length, cipher, static_cast<int>(cipher_size)) != 1) ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(sealed_tag_size), tag.data()) != 1) {
    // The update may already have written unauthenticated plain text.
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(openssl_failure("AES-256-GCM"));
  }
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + cipher_size, &length) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    ERR_clear_error();
    return fail(text_wrong_key);
  }
  return plain;
}

Result<std::vector<std::uint8_t>> protect_for_user(std::span<const std::uint8_t> plain) {
  auto service = open_service();
  if (!service) return std::unexpected(service.error());
  auto key = find_key(service->get());
  if (!key) return std::unexpected(key.error());
  if (!*key) {
    if (auto created = create_key(service->get()); !created) return std::unexpected(created.error());
    // Read back rather than use what was made here: another launcher may have made one first.
    key = find_key(service->get());
    if (!key) return std::unexpected(key.error());
    if (!*key) return fail("el llavero no conservó la clave recién creada");
  }
  return seal_with_key((**key)->bytes, plain);
}

Result<std::vector<std::uint8_t>> unprotect_for_user(std::span<const std::uint8_t> protected_bytes) {
  // A blob that could never open fails before the keyring is asked (and perhaps prompts).
  if (auto layout = check_sealed_layout(protected_bytes); !layout) return std::unexpected(layout.error());
  auto service = open_service();
  if (!service) return std::unexpected(service.error());
  auto key = find_key(service->get());
  if (!key) return std::unexpected(key.error());
  if (!*key)
    return fail("el llavero de este usuario no tiene la clave de las contraseñas guardadas (se guardaron con otro usuario o en otra máquina)");
  return open_with_key((**key)->bytes, protected_bytes);
}

}  // namespace ironvale::platform
