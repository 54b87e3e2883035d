/*
 * Checks the ICU spelling of several scripts, and that concurrent calls give the same result as a
 * single one.
 */
#include "text/transliterate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace inkfold::text {
namespace {

TEST(ToLatinAscii, SpellsOtherScriptsAndLeavesTheRest) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\u041c\u043e\u0441\u043a\u0432\u0430 \u0432\u0435\u0441\u043d\u043e\u0439", "Moskva vesnoj"},
      {"\u0391\u03b8\u03ae\u03bd\u03b1", "Athena"},
      {"Cr\u00e8me 2024 \u2014 ok", "Creme 2024 - ok"},
      {"\u13a3\u13cf\u13f2", "\u13a3\u13cf\u13f2"},  // Cherokee: no rule, unchanged
      {"a\xff" "b", "a\ufffd" "b"},                 // a bad byte reads as U+FFFD, which stays
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(toLatinAscii(c.in), c.want);
  }
}

TEST(ToLatinAscii, SharedBetweenThreads) {
  const std::string title =
      "\u6771\u4eac\u306e\u5929\u6c17 \u0645\u0631\u062d\u0628\u0627 \u0928\u092e\u0938\u094d\u0924\u0947";
  const auto alone = toLatinAscii(title);
  // Without this check, a missing transliterator would give nullopt everywhere and the comparisons
  // below would still pass.
  ASSERT_TRUE(alone);
  // Sized before the threads start: each writes only its own element, so no lock is needed and
  // nothing moves.
  std::vector<std::optional<std::string>> together(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] { together[i] = toLatinAscii(title); });
  }
  for (std::thread& t : threads) t.join();
  // Read only after every join, when all the writes are finished.
  for (const auto& one : together) EXPECT_EQ(one, alone);
}

}  // namespace
}  // namespace inkfold::text
