// The sealed form of a saved password: what opens, and every way a blob fails to.
#include <gtest/gtest.h>

#include "platform/linux/user_key_cipher.h"

namespace ironvale {
namespace {

using platform::UserKey;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

UserKey key_of(std::uint8_t seed) {
  UserKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i * 7);
  return key;
}

TEST(SealedPassword, OpensToTheSameBytesUnderItsKey) {
  // Empty, a NUL and a line break inside, non-ASCII, and one long enough to cross blocks.
  for (const std::string& text : {std::string(), std::string("a\0b\nc", 5), std::string("contraseña ñ€😀"), std::string(1000, 'x')}) {
    const auto sealed = platform::seal_with_key(key_of(1), bytes(text));
    ASSERT_TRUE(sealed) << sealed.error();
    EXPECT_EQ(sealed->size(), text.size() + platform::sealed_overhead);
    EXPECT_EQ((*sealed)[0], platform::sealed_version);
    const auto opened = platform::open_with_key(key_of(1), *sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, bytes(text));
  }
}

TEST(SealedPassword, NeverHoldsTheTextAndNeverRepeats) {
  const auto text = bytes("Secreto-Largo-123");
  const auto first = platform::seal_with_key(key_of(1), text);
  const auto second = platform::seal_with_key(key_of(1), text);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);  // a fresh nonce each time
  const std::string as_text(first->begin(), first->end());
  EXPECT_EQ(as_text.find("Secreto"), std::string::npos);
}

TEST(SealedPassword, AnotherKeyOrAnyAlteredByteFails) {
  const auto sealed = platform::seal_with_key(key_of(1), bytes("pw"));
  ASSERT_TRUE(sealed);
  const auto other = platform::open_with_key(key_of(2), *sealed);
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().find("otro usuario"), std::string::npos) << other.error();
  for (std::size_t i = 1; i < sealed->size(); ++i) {
    auto damaged = *sealed;
    damaged[i] ^= 0x01;
    EXPECT_FALSE(platform::open_with_key(key_of(1), damaged)) << "byte " << i;
  }
}

TEST(SealedPassword, ABlobOfAnotherShapeIsDamaged) {
  const auto sealed = platform::seal_with_key(key_of(1), bytes("pw"));
  ASSERT_TRUE(sealed);
  auto other_version = *sealed;
  other_version[0] = 2;
  auto truncated = *sealed;
  truncated.resize(platform::sealed_overhead - 1);
  // A settings file holding another system's bytes (a DPAPI blob starts with 01 00 00 00).
  const std::vector<std::uint8_t> foreign = {1, 0, 0, 0, 0xd0, 0x8c, 0x9d, 0xdf};
  for (const auto& blob : {other_version, truncated, std::vector<std::uint8_t>(), foreign}) {
    const auto opened = platform::open_with_key(key_of(1), blob);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("dañados"), std::string::npos) << opened.error();
    EXPECT_FALSE(platform::check_sealed_layout(blob));
  }
}

}  // namespace
}  // namespace ironvale
