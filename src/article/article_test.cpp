#include "article/article.h"

#include <gtest/gtest.h>

#include "html/parse.h"

namespace inkfold::article {
namespace {

TEST(Extract, Smoke) {
  auto doc = html::parseDocument("<p>hi</p>");
  ASSERT_TRUE(doc);
}

}  // namespace
}  // namespace inkfold::article
