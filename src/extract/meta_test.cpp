#include "extract/meta.h"

#include <gtest/gtest.h>

namespace inkfold::extract {
namespace {

TEST(ParseDate, Smoke) { EXPECT_FALSE(parseDate("2024-05-01").zero()); }

}  // namespace
}  // namespace inkfold::extract
