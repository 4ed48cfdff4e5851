/*
 * Checks that UnfinishedDownloadCache keeps a generation per key. The generation is read before a
 * scan, forget() changes it, and store_if_current() stores the scan's answer only while that
 * generation is unchanged. As a result, a scan that overlapped a forget leaves nothing behind, and
 * lookup() then answers nullopt.
 */
#include <gtest/gtest.h>

#include "clients/unfinished.h"

namespace ironvale {
namespace {

using Cache = clients::UnfinishedDownloadCache;

TEST(UnfinishedDownloadCache, AScanThatRacedAForgetNeverStoresItsStaleAnswer) {
  Cache cache;
  const auto now = Cache::Clock::now();
  struct Case {
    const char* what;
    int forgets_during_scan;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"nothing happened meanwhile", 0, true},
      {"the download job started meanwhile", 1, false},
      {"the job started and ended meanwhile", 2, false},
  };
  for (const auto& c : cases) {
    const std::string key = std::string("/juegos/") + c.what;
    cache.forget(key);  // a key forgotten before the scan began is no obstacle
    const auto generation = cache.generation(key);
    // One forget or two both invalidate the generation, so two forgets must not bring it back to
    // the value the scan read.
    for (int i = 0; i < c.forgets_during_scan; ++i) cache.forget(key);
    EXPECT_EQ(cache.store_if_current(key, generation, now, false), c.stored) << c.what;
    EXPECT_EQ(cache.lookup(key, now), c.stored ? std::optional<bool>(false) : std::nullopt) << c.what;
  }
  // Generations are per key: forgetting one folder leaves another's scan valid.
  const auto other = cache.generation("/juegos/otro");
  cache.forget("/juegos/tercero");
  EXPECT_TRUE(cache.store_if_current("/juegos/otro", other, now, true));
  EXPECT_EQ(cache.lookup("/juegos/otro", now), std::optional<bool>(true));
}

}  // namespace
}  // namespace ironvale
