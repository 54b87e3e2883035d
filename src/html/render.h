// Serializers from our node tree to markup text: the HTML one the chapter is
// written with, and the polyglot XHTML one of KEPUB content documents. Both
// escape with numeric references only and never recurse.
#pragma once

#include <string>

#include "core/result.h"
#include "html/node.h"

namespace inkfold::html {

// A void element (br, img, ...) has child nodes: it cannot be written.
extern const core::Error ErrVoidContent;

// The HTML serialization of n and everything below it (of its children only
// when n is a document node): void elements as <br/>, attribute values in
// double quotes, & ' < > " and carriage return escaped as &amp; &#39; &lt; &gt;
// &#34; &#13; in text and values, no named entities (a no-break space stays a
// character), text inside iframe, noembed, noframes, noscript, plaintext,
// script, style and xmp written as it is, and a line feed added after a pre,
// listing or textarea start tag whose first text starts with one.
// Fails with ErrVoidContent, naming the element.
core::Result<std::string> renderHtml(const Node* n);
// The same, appended to out (which keeps what was written before a failure).
core::Result<void> renderHtml(const Node* n, std::string& out);

// The polyglot XHTML serialization of KEPUB content documents: as
// renderHtml, and also a comment "?xml ...?" written back as the XML
// declaration, doctypes with their identifiers, html given the XHTML
// namespace and style given type="text/css" when they lack them (after their
// own attributes), and the no-break space in text written as &#160;.
// Fails with ErrVoidContent.
core::Result<std::string> renderXhtml(const Node* n);

}  // namespace inkfold::html
