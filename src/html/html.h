// The html module: our mutable HTML node tree, the HTML5 parser adapter that
// builds it (documents and body fragments), and the HTML and polyglot XHTML
// serializers. Fetching and charset decoding happen before; cleaning after.
#pragma once

#include "html/node.h"
#include "html/parse.h"
#include "html/render.h"
#include "html/tag.h"
