// Where a redirect leads: the reference-resolution examples of RFC 3986 (section 5.4) against
// their base, plus the redirect shapes servers really send.
#include <gtest/gtest.h>

#include "common/url_reference.h"

namespace ironvale {
namespace {

// Pairs a reference with the absolute URL it must become once it is resolved against a base.
struct Case {
  const char* reference;
  const char* expected;
};

TEST(ResolveLocation, NormalExamples) {
  const Case cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
  };
  // Every case uses the same base, which has a path with a parameter and a query. Query-only,
  // fragment-only and dot-segment references therefore each keep or replace a different part of
  // it, for example ?y keeps the path d;p and swaps only the query.
  for (const auto& c : cases) EXPECT_EQ(resolve_location("http://a/b/c/d;p?q", c.reference), c.expected) << c.reference;
}

TEST(ResolveLocation, AbnormalExamples) {
  // Dot segments that climb above the root stop at the root, dots inside a name are kept as text,
  // and dot segments inside a query or fragment are left untouched.
  const Case cases[] = {
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // the strict reading
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_location("http://a/b/c/d;p?q", c.reference), c.expected) << c.reference;
}

TEST(ResolveLocation, RedirectShapes) {
  struct Full {
    const char* base;
    const char* reference;
    const char* expected;
  };
  // Each case brings its own base, to cover a base without a path, a base with a fragment, and
  // scheme-relative and absolute redirects. Only the path is cleaned of dot segments, as in
  // /c/./d/../e becoming /c/e.
  const Full cases[] = {
      // A base without a path: the merge starts at the root.
      {"http://h:8080", "file.bin", "http://h:8080/file.bin"},
      {"http://h:8080?x=1", "?y=2", "http://h:8080?y=2"},
      // The base's fragment never carries over.
      {"https://h/a/b#frag", "c", "https://h/a/c"},
      {"https://h/a/b#frag", "", "https://h/a/b"},
      // Another host, keeping the base's scheme.
      {"https://h/a", "//cdn.example/x/../y", "https://cdn.example/y"},
      {"http://h/dl/1", "https://mirror.example/f?k=v", "https://mirror.example/f?k=v"},
      {"http://h/a/b?old", "/c/./d/../e?new", "http://h/c/e?new"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_location(c.base, c.reference), c.expected) << c.base << " + " << c.reference;
}

}  // namespace
}  // namespace ironvale
