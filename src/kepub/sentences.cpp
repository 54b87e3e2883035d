// Sentence boundaries: a small state machine over code points. A boundary
// falls before the first non-space character after terminal punctuation,
// optionally followed by one closing quote or ellipsis, and then white space.
// The full-width stops of Chinese and Japanese (。！？) end a sentence with no
// space after them: the boundary falls before the next character that is not
// terminal punctuation, a closing quote or bracket, or white space.
#include "content.h"

#include "core/format.h"
#include "text/unicode.h"

namespace inkfold::kepub {
namespace {

enum class CharClass { kTerminal, kWideTerminal, kClosing, kSpace, kOther };
enum class State { kInSentence, kAfterTerminal, kAfterClosing, kAfterWideTerminal, kAfterSpace };

CharClass classify(std::int32_t cp) {
  switch (cp) {
    case '.': case '!': case '?':
      return CharClass::kTerminal;
    case 0x3002: case 0xFF01: case 0xFF1F:  // 。！？
      return CharClass::kWideTerminal;
    case '"': case '\'': case 0x2019: case 0x201C: case 0x201D: case 0x2026:
    case 0x300D: case 0x300F: case 0xFF09: case 0x3011: case 0xFF02:  // 」』）】＂
      return CharClass::kClosing;
    case '\t': case '\n': case '\f': case '\r': case ' ':
      return CharClass::kSpace;
    default:
      return CharClass::kOther;
  }
}

// The state after terminal punctuation of class c.
State afterTerminal(CharClass c) {
  return c == CharClass::kWideTerminal ? State::kAfterWideTerminal : State::kAfterTerminal;
}

bool isTerminal(CharClass c) { return c == CharClass::kTerminal || c == CharClass::kWideTerminal; }

// The next state after reading a character of class c in state s; sets split
// when a sentence ends just before that character.
State step(State s, CharClass c, bool& split) {
  split = false;
  switch (s) {
    case State::kInSentence:
      return isTerminal(c) ? afterTerminal(c) : State::kInSentence;
    case State::kAfterTerminal:
      if (isTerminal(c)) return afterTerminal(c);
      if (c == CharClass::kClosing) return State::kAfterClosing;
      return c == CharClass::kSpace ? State::kAfterSpace : State::kInSentence;
    case State::kAfterClosing:
      if (isTerminal(c)) return afterTerminal(c);
      return c == CharClass::kSpace ? State::kAfterSpace : State::kInSentence;
    case State::kAfterWideTerminal:
      // Any number of closing quotes and brackets stay with the sentence: 『「はい。」』
      if (isTerminal(c) || c == CharClass::kClosing) return State::kAfterWideTerminal;
      if (c == CharClass::kSpace) return State::kAfterSpace;
      split = true;
      return State::kInSentence;
    case State::kAfterSpace:
      if (c == CharClass::kSpace) return State::kAfterSpace;
      split = true;
      return isTerminal(c) ? afterTerminal(c) : State::kInSentence;
  }
  return State::kInSentence;
}

}  // namespace

std::vector<std::string_view> splitSentences(std::string_view text) {
  std::vector<std::string_view> out;
  State state = State::kInSentence;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    text::CodePoint c = text::codePointAt(text, i);
    bool split = false;
    state = step(state, classify(static_cast<std::int32_t>(c.cp)), split);
    if (split) {
      out.push_back(text.substr(start, i - start));
      start = i;
    }
    i += c.size;
  }
  out.push_back(text.substr(start));
  return out;
}

}  // namespace inkfold::kepub
