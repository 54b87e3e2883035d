// Internal to the html module: a cheap model of the HTML tree builder for the
// markup scan. It keeps the stack of open elements (with the implied end tags
// and scopes that matter) and the list of active formatting elements (with
// markers, the three-alike limit and reconstruction), and counts the work the
// parser's searches of them cost. Where it simplifies, it errs towards more.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "html/preparse.h"
#include "html/tag.h"

namespace inkfold::html::detail {

// Element ids: a known tag's id is its atom; the scanner numbers other names
// from kFirstNameId on, and past kMaxNames gives them all kOtherId, which no
// end tag ever matches.
constexpr std::uint32_t kFirstNameId = 256;
constexpr std::uint32_t kMaxNames = 4096;
constexpr std::uint32_t kOtherId = kFirstNameId + kMaxNames;
constexpr std::uint32_t kIdCount = kOtherId + 1;

inline std::uint32_t idOf(Tag t) { return static_cast<std::uint32_t>(t); }
inline Tag tagOf(std::uint32_t id) { return id < kFirstNameId ? static_cast<Tag>(id) : Tag::kUnknown; }

// The formatting elements (a, b, big, code, em, font, i, nobr, s, small,
// strike, strong, tt, u).
bool isFormatting(Tag t);

class TreeModel {
 public:
  explicit TreeModel(MarkupStats& stats) : stats_(stats), last_(kIdCount, -1) {}

  // What became of a start tag.
  enum class Start {
    kIgnored,       // html, head or body: merged into the existing element
    kForeign,       // an SVG or MathML element (no raw text inside)
    kVoid,          // never has content
    kClosedAtOnce,  // closeAtOnce was asked for: not opened
    kOpened,        // an HTML element now open
  };

  // True when the current node is SVG or MathML content.
  bool inForeign() const { return !stack_.empty() && stack_.back().foreign && !stack_.back().integration; }

  // A start tag. name is the lower-case name (it tells the integration points
  // of foreign content), attributesHash identifies equal attribute lists.
  Start startTag(std::uint32_t id, std::string_view name, std::size_t attributes,
                 std::uint64_t attributesHash, bool selfClosing, bool closeAtOnce);
  void endTag(std::uint32_t id);
  // A run of length characters of text.
  void text(std::size_t length);

 private:
  struct Open {
    std::uint32_t id;
    std::int32_t prevSame;      // stack index of the previous element with this id
    std::int32_t prevBoundary;  // previous default-scope boundary, for boundaries
    std::int32_t fmt;           // index in fmts_, or -1
    bool foreign;               // an SVG or MathML element
    bool integration;           // where HTML content resumes inside foreign content
  };
  struct Fmt {
    std::uint32_t id;
    std::int32_t pos;  // stack index, -1 when popped and waiting to be re-created
    bool marker;
    bool alive;
    std::uint64_t attrs;  // hash of the start tag's attribute text
  };

  void push(std::uint32_t id, bool foreign, std::string_view name);
  void popOne();
  void popTo(std::int32_t pos) {
    while (static_cast<std::int32_t>(stack_.size()) > pos) popOne();
  }
  std::int32_t lastOf(Tag t) const { return last_[idOf(t)]; }
  bool inScope(std::uint32_t id, std::initializer_list<Tag> extra) const;
  std::int32_t openBelowInline(std::uint32_t id, std::initializer_list<Tag> pass) const;
  void closeImplied(Tag t);
  void addFmt(std::uint32_t id, bool isMarker, std::uint64_t attrs = 0);
  void killFmt(std::size_t i);
  void compactFmts();
  void clearToMarker();
  std::int32_t findFmt(std::uint32_t id) const;
  void reconstruct();
  void handleFormattingStart(Tag t, std::uint32_t id);
  bool handleFormattingEnd(std::uint32_t id);
  void closeFormatting(std::size_t i);

  MarkupStats& stats_;
  std::vector<Open> stack_;
  std::vector<std::int32_t> last_;  // by id: stack index of the topmost such element
  std::int32_t lastBoundary_ = -1;
  std::vector<Fmt> fmts_;
  std::size_t aliveFmts_ = 0;
  std::size_t deadFmts_ = 0;
  std::uint64_t bodyAttributes_ = 0;
};

}  // namespace inkfold::html::detail
