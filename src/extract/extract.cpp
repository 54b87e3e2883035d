#include "extract/extract.h"

namespace inkfold::extract {

const core::Error ErrNoContent = core::newError(
    "no readable article content found (the page may need JavaScript, which isn't supported yet)");

}  // namespace inkfold::extract
