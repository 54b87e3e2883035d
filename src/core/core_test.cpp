/*
 * Checks the core helpers through their public functions: errors and their cause trees, message
 * formatting, results, cancellation, byte sources and run-time library loading. Most tests build a
 * small value and compare both its exact text and the identity of the errors inside it. The sleep
 * test relies on real time and a second thread, and the library test needs a system that provides
 * libc.so.6.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/bytes.h"
#include "core/context.h"
#include "core/format.h"
#include "core/library.h"
#include "core/result.h"

namespace inkfold::core {
namespace {

// A typed error with an extra field, used to show that as<T> finds a subclass by its dynamic type.
class CodeError : public ErrorNode {
 public:
  CodeError(std::string msg, int code) : ErrorNode(std::move(msg)), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// Sentinels: each newError call makes its own node, and copies of the handle share that node.
const Error ErrA = newError("a happened");
const Error ErrB = newError("b happened");

// A second error with the same words is a different node, so it must not match.
TEST(Error, IdentityNotText) {
  Error same = newError("a happened");
  EXPECT_TRUE(is(ErrA, ErrA));
  EXPECT_FALSE(is(same, ErrA));
  EXPECT_FALSE(is(ErrB, ErrA));
}

// Each wrap puts its prefix in front of the cause's full message, so the outermost text comes
// first.
TEST(Error, WrapKeepsChainAndText) {
  Error e = wrap("building the book: ", wrap("adding image x: ", ErrA));
  EXPECT_EQ(e.message(), "building the book: adding image x: a happened");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_FALSE(is(e, ErrB));
}

// ErrB sits one level below the second cause, so finding it takes a search of the whole tree, not
// just the first branch.
TEST(Error, TwoCausesBothFound) {
  Error e = errorf("%w: %w", {ErrA, wrap("inner: ", ErrB)});
  EXPECT_EQ(e.message(), "a happened: inner: b happened");
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_TRUE(is(e, ErrB));
  EXPECT_EQ(e.causes().size(), 2u);
}

// The typed node is under the second cause and one wrap deeper; an error without such a node gives
// nullptr.
TEST(Error, AsFindsTypedNodeDeep) {
  Error typed = makeError<CodeError>("code 7", 7);
  Error e = errorf("%w: %w", {ErrA, wrap("x: ", typed)});
  const CodeError* found = as<CodeError>(e);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code(), 7);
  EXPECT_EQ(as<CodeError>(ErrA), nullptr);
}

TEST(Error, LongChainsDoNotRecurse) {
  Error e = ErrA;
  // Builds nodes directly with a fixed text, because wrap would copy an ever longer message at
  // each of the 5000 levels. ErrA is at the very bottom, so both searches walk the full chain.
  for (int i = 0; i < 5000; ++i) e = Error(std::make_shared<const ErrorNode>("x", std::vector<Error>{e}));
  EXPECT_TRUE(is(e, ErrA));
  EXPECT_EQ(as<CodeError>(e), nullptr);
}

TEST(Format, Verbs) {
  struct Case {
    std::string got, want;
  };
  Error err = newError("boom");
  // Beyond the plain verbs, the rows cover a missing argument, a quoted text, an unsigned size and
  // a lone percent at the end, which stays as it is.
  const Case cases[] = {
      {format("%s and %d", {"text", 42}), "text and 42"},
      {format("%v|%v|%v", {err, -3, std::string("s")}), "boom|-3|s"},
      {format("100%% %s", {"sure"}), "100% sure"},
      {format("%s %s", {"one"}), "one %!s(MISSING)"},
      {format("-URL %q: %v", {"ftp://x", err}), "-URL \"ftp://x\": boom"},
      {format("size %d", {std::size_t{20971520}}), "size 20971520"},
      {format("trailing %", {}), "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Both arguments appear in the text, but only the one under %w becomes a cause.
TEST(Format, ErrorfKeepsOnlyWrappedCauses) {
  Error e = errorf("%v then %w", {ErrA, ErrB});
  EXPECT_EQ(e.message(), "a happened then b happened");
  EXPECT_FALSE(is(e, ErrA));
  EXPECT_TRUE(is(e, ErrB));
}

TEST(Format, QuoteLikeGoStringLiterals) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"a\tb\nc\r\a\b\f\v", "\"a\\tb\\nc\\r\\a\\b\\f\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9 \xe2\x86\x92", "\"caf\xc3\xa9 \xe2\x86\x92\""},
      {"bad \xff\xc3", "\"bad \\xff\\xc3\""},
      {"nbsp\xc2\xa0", "\"nbsp\\u00a0\""},
      {"bom\xef\xbb\xbf", "\"bom\\ufeff\""},
      {"emoji \xf0\x9f\x98\x80", "\"emoji \xf0\x9f\x98\x80\""},
      {"private \xf3\xb0\x80\x80", "\"private \\U000f0000\""},
      {"surrogate \xed\xa0\x80", "\"surrogate \\xed\\xa0\\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

Result<int> half(int v) {
  // Comparing with 0 also catches negative odd numbers, whose remainder is -1.
  if (v % 2 != 0) return fail(errorf("%d is odd", {v}));
  return v / 2;
}

Result<int> quarter(int v) {
  // On failure INKFOLD_TRY returns the error from quarter; otherwise it declares h with the value.
  INKFOLD_TRY(int h, half(v));
  INKFOLD_TRY(auto q, half(h));
  return q;
}

// 8 goes to 4 and then 2. 6 goes to 3, so the error comes from the second step and names 3, not 6.
TEST(Result, TryPropagates) {
  EXPECT_EQ(quarter(8).value(), 2);
  auto r = quarter(6);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "3 is odd");
}

// Cancelling one child leaves its parent and sibling running; cancelling the parent then stops the
// sibling.
TEST(Context, ChildFollowsParentNotReverse) {
  Context parent;
  Context child = parent.Child();
  Context other = parent.Child();
  child.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_FALSE(parent.Done());
  EXPECT_FALSE(other.Done());
  parent.Cancel();
  EXPECT_TRUE(other.Done());
  ASSERT_FALSE(other.Err());
  EXPECT_TRUE(is(other.Err().error(), Canceled));
}

TEST(Context, SleepEndsOnCancel) {
  Context ctx;
  EXPECT_TRUE(sleepFor(ctx, std::chrono::milliseconds(1)));
  // The lambda copies ctx, and the copy shares the same stop source, so its Cancel wakes the sleep
  // below.
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto r = sleepFor(ctx, std::chrono::seconds(30));
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(is(r.error(), Canceled));
  // A wide margin for slow machines that still proves the 30-second sleep was cut short.
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(Bytes, SourceWritesAllOnceAndPassesSinkFailure) {
  ByteSource src = bytesSource("book bytes");
  std::string got;
  auto n = src([&](std::string_view b) -> Result<void> {
    got += b;
    return ok();
  });
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ(got, "book bytes");
  // The same source is called a second time, now with a sink that refuses the bytes; its error
  // must come back as the same node.
  auto bad = src([](std::string_view) -> Result<void> { return fail(ErrA); });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(is(bad.error(), ErrA));
}

// A library opened on demand hands out working functions; a missing library
// or function is an error naming both.
TEST(Library, OpensOnDemandAndNamesWhatIsMissing) {
  auto libc = Library::Open("libc.so.6");
  ASSERT_TRUE(libc) << libc.error().message();
  auto length = libc->Function<decltype(&std::strlen)>("strlen");
  ASSERT_TRUE(length) << length.error().message();
  EXPECT_EQ((*length)("seven c"), 7u);

  auto none = libc->Function<decltype(&std::strlen)>("inkfold_no_such_function");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "cannot load libc.so.6: no function inkfold_no_such_function");

  auto missing = Library::Open("libinkfold-not-there.so.9");
  ASSERT_FALSE(missing);
  // Only the prefix is compared, because the rest is the loader's own wording.
  EXPECT_TRUE(missing.error().message().starts_with("cannot load libinkfold-not-there.so.9: "))
      << missing.error().message();
}

}  // namespace
}  // namespace inkfold::core
