// Web feeds: tells an RSS 2.0, RSS 1.0 (RDF) or Atom response from a page and
// reads the feed's title and entries (title, absolute link, publication time,
// full content when the feed carries it). Fetching the feed and the entries'
// pages is left to the caller; nothing here looks at a cancellation token: the
// size and depth limits bound the work.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/result.h"
#include "extract/timestamp.h"
#include "url/url.h"

namespace inkfold::feed {

struct Entry {
  std::string title;              // plain text, white space collapsed; "" when the entry has none
  std::optional<url::URL> link;   // absolute http(s) address of the entry's page, when given
  std::optional<extract::Timestamp> published;  // when the feed gives a date that reads
  // Its authors' names joined by ", " (Atom author names, RSS dc:creator, or
  // the name in brackets after an RSS author's e-mail address); "" when none.
  std::string author;
  // The entry's full content as HTML markup; "" when the feed carries only a
  // summary or nothing. An RSS description is taken as a summary, never as
  // the content.
  std::string content;
  // What relative references in content resolve against: the xml:base in
  // scope at the content when one was given, else the link, else the feed's
  // own address.
  url::URL contentBase;
};

struct Feed {
  std::string title;  // plain text, white space collapsed
  std::vector<Entry> entries;  // in the feed's order
};

// The response is not a feed: its root element is neither rss, rdf:RDF nor
// an Atom feed. Wrapped with the name that was found.
extern const core::Error ErrNotAFeed;
// The feed is beyond the limits (size, nesting, entries, entity
// declarations). Wrapped with the limit that was met.
extern const core::Error ErrHostileFeed;

// True when the response is a feed: its media type is an RSS, Atom or RDF
// type (application/rss+xml, application/atom+xml, application/rdf+xml and
// their x- and text/ forms), or it is application/xml or text/xml (or any
// other "+xml" type) and the root element at the start of body is rss,
// rdf:RDF or feed. Only the first 8 KiB of body are looked at; an XML
// declaration, comments, processing instructions and a document type before
// the root are skipped.
bool IsFeed(std::string_view contentType, std::string_view body);

// Reads body (an XML document in UTF-8 or UTF-16, or in any encoding of the
// web's encoding list that its declaration names, read as browsers read it:
// "iso-8859-1" as windows-1252) as a feed fetched from feedURL, which is the base of
// relative links (with xml:base where the feed sets one).
// HTML named references that XML does not declare (&nbsp;, &eacute;) read as
// their characters; any other undeclared entity is kept as written. Fails
// with an xml::SyntaxError for a document that is not well-formed, with
// ErrNotAFeed, and with ErrHostileFeed for a document over 32 MiB, nesting
// deeper than 256 elements, more than 10000 entries or any entity
// declaration (nothing declared is ever expanded, no external entity read).
core::Result<Feed> Parse(std::string_view body, const url::URL& feedURL);

// A publication date as feeds write it: RFC 822 dates of RSS with four- or
// two-digit years and named zones ("Tue, 19 Nov 2019 10:00:00 EST",
// "19 Nov 19 10:00 +0100"), the ISO 8601 forms of Atom and Dublin Core
// ("2019-11-19T10:00:00Z", "2019-11-19"), and the other forms pages use.
// nullopt when the text does not read as a date.
std::optional<extract::Timestamp> ParseDate(std::string_view text);

// The entries to take: when every entry has a publication time, the newest
// max of them, newest first (entries with the same time keep the feed's
// order); otherwise the first max in the feed's order.
std::vector<Entry> Select(std::vector<Entry> entries, std::size_t max);

}  // namespace inkfold::feed
