#include "extract/extract.h"

#include <gtest/gtest.h>

namespace inkfold::extract {
namespace {

TEST(LanguageTag, Smoke) { EXPECT_EQ(languageTag("pt_BR"), "pt-BR"); }

}  // namespace
}  // namespace inkfold::extract
