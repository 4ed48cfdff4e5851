// Saved-password protection against a real Secret Service. keyring.sh runs each group in the
// session it needs: a private D-Bus session with an unlocked gnome-keyring, a second one that
// stands for another user or machine, one without any keyring, and none at all.
#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/data_protection.h"

namespace ironvale {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::vector<std::uint8_t> read_blob(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_blob(const std::string& path, const std::vector<std::uint8_t>& blob) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
}

// The keyring's items of the launcher, read directly.
std::vector<std::vector<std::uint8_t>> stored_keys() {
  GError* error = nullptr;
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("application"), const_cast<char*>("ironvale-launcher"));
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  std::vector<std::vector<std::uint8_t>> out;
  if (service) {
    GList* items = secret_service_search_sync(service, nullptr, attributes,
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    for (GList* l = items; l; l = l->next) {
      SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(l->data));
      gsize length = 0;
      const gchar* data = value ? secret_value_get(value, &length) : nullptr;
      out.emplace_back(data, data + (data ? length : 0));
      if (value) secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
  }
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  g_hash_table_unref(attributes);
  return out;
}

TEST(KeyringSession, APasswordRoundTripsUnderOneKeyMadeOnFirstUse) {
  EXPECT_EQ(platform::data_protection_name(), "Secret Service");
  EXPECT_TRUE(stored_keys().empty());
  const auto text = bytes("Contraseña con ñ y un \0 dentro");
  const auto first = platform::protect_for_user(text);
  ASSERT_TRUE(first) << first.error();
  const auto second = platform::protect_for_user(bytes("otra"));
  ASSERT_TRUE(second) << second.error();
  const auto keys = stored_keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].size(), 32u);
  EXPECT_EQ(std::search(first->begin(), first->end(), keys[0].begin(), keys[0].end()), first->end());

  const auto opened = platform::unprotect_for_user(*first);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, text);
  EXPECT_EQ(platform::unprotect_for_user(*second).value_or(std::vector<std::uint8_t>{}), bytes("otra"));
}

TEST(KeyringSession, DamagedBytesFailClearly) {
  const auto sealed = platform::protect_for_user(bytes("pw"));
  ASSERT_TRUE(sealed) << sealed.error();
  auto flipped = *sealed;
  flipped.back() ^= 0x80;
  const auto wrong = platform::unprotect_for_user(flipped);
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().find("no se pudieron descifrar"), std::string::npos) << wrong.error();
  const auto short_blob = platform::unprotect_for_user(std::vector<std::uint8_t>(sealed->begin(), sealed->begin() + 5));
  ASSERT_FALSE(short_blob);
  EXPECT_NE(short_blob.error().find("dañados"), std::string::npos) << short_blob.error();
}

// Writes a blob of IRONVALE_PLAIN to IRONVALE_BLOB_OUT (several processes at once in the race).
TEST(KeyringExport, WritesABlob) {
  ASSERT_FALSE(env("IRONVALE_BLOB_OUT").empty());
  const auto sealed = platform::protect_for_user(bytes(env("IRONVALE_PLAIN")));
  ASSERT_TRUE(sealed) << sealed.error();
  write_blob(env("IRONVALE_BLOB_OUT"), *sealed);
}

// Every blob named in IRONVALE_BLOB_IN (space-separated) opens to IRONVALE_PLAIN.
TEST(KeyringImport, EveryBlobOpens) {
  std::istringstream names(env("IRONVALE_BLOB_IN"));
  int count = 0;
  for (std::string name; names >> name; ++count) {
    const auto opened = platform::unprotect_for_user(read_blob(name));
    ASSERT_TRUE(opened) << name << ": " << opened.error();
    EXPECT_EQ(*opened, bytes(env("IRONVALE_PLAIN")));
  }
  EXPECT_GE(count, 1);
}

// A blob made in another keyring: no key here yet, then a key of this keyring's own.
TEST(KeyringForeign, ABlobOfAnotherKeyringNeverOpens) {
  const auto blob = read_blob(env("IRONVALE_BLOB_IN"));
  ASSERT_FALSE(blob.empty());
  const auto without_key = platform::unprotect_for_user(blob);
  ASSERT_FALSE(without_key);
  EXPECT_NE(without_key.error().find("otro usuario"), std::string::npos) << without_key.error();
  EXPECT_TRUE(stored_keys().empty());  // reading never makes a key
  ASSERT_TRUE(platform::protect_for_user(bytes("local")));
  const auto other_key = platform::unprotect_for_user(blob);
  ASSERT_FALSE(other_key);
  EXPECT_NE(other_key.error().find("otro usuario"), std::string::npos) << other_key.error();
}

// IRONVALE_EXPECT_MISSING names what keyring.sh took away: "bus" or "provider".
TEST(NoSecretService, NothingIsProtectedAndTheTextSaysWhatIsMissing) {
  const std::string missing = env("IRONVALE_EXPECT_MISSING");
  ASSERT_TRUE(missing == "bus" || missing == "provider");
  const std::string wanted = missing == "bus" ? "no hay sesión de D-Bus" : "instale y abra GNOME Keyring, KWallet o KeePassXC";
  const auto sealed = platform::protect_for_user(bytes("pw"));
  ASSERT_FALSE(sealed);
  EXPECT_NE(sealed.error().find(wanted), std::string::npos) << sealed.error();
  std::vector<std::uint8_t> well_formed(40, 0);
  well_formed[0] = 1;
  const auto opened = platform::unprotect_for_user(well_formed);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find(wanted), std::string::npos) << opened.error();
}

// A keyring that is there but locked, with nobody to type its password.
TEST(LockedKeyring, NothingIsProtected) {
  const auto sealed = platform::protect_for_user(bytes("pw"));
  ASSERT_FALSE(sealed);
  EXPECT_NE(sealed.error().find("llavero"), std::string::npos) << sealed.error();
}

}  // namespace
}  // namespace ironvale
