// Article extraction: finds the article in a prepared page and combines it
// with the page's own metadata into an Article.
#pragma once

#include "core/error.h"

namespace inkfold::extract {

// The page holds nothing that reads as an article.
extern const core::Error ErrNoContent;

}  // namespace inkfold::extract
