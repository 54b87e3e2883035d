// The node tree and its helpers.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "html/html.h"

namespace inkfold::html {
namespace {

// Names of the children of n, text as "#text".
std::string childNames(const Node* n) {
  // The separator depends on out being non-empty, so a first child with an empty name would leave
  // no leading space.
  std::string out;
  for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
    if (!out.empty()) out += ' ';
    out += c->isText() ? "#" + c->data() : c->name();
  }
  return out;
}

// Checks every link of n's child list both ways.
void expectConsistent(const Node* n) {
  // Starting from nullptr also checks that the first child has no previous sibling. For an empty
  // list the loop is skipped and lastChild() must be nullptr.
  const Node* prev = nullptr;
  for (const Node* c = n->firstChild(); c != nullptr; c = c->nextSibling()) {
    EXPECT_EQ(c->parent(), n);
    EXPECT_EQ(c->prevSibling(), prev);
    prev = c;
  }
  EXPECT_EQ(n->lastChild(), prev);
}

// Lookup is exact and lower-case only: "DIV" gives kUnknown just as a custom element name does,
// and kUnknown maps back to an empty name.
TEST(Tag, NamesAndAtoms) {
  EXPECT_EQ(tagFromName("div"), Tag::kDiv);
  EXPECT_EQ(tagFromName("a"), Tag::kA);
  EXPECT_EQ(tagFromName("xmp"), Tag::kXmp);
  EXPECT_EQ(tagFromName("picture"), Tag::kPicture);
  EXPECT_EQ(tagFromName("DIV"), Tag::kUnknown);
  EXPECT_EQ(tagFromName("my-widget"), Tag::kUnknown);
  EXPECT_EQ(tagFromName(""), Tag::kUnknown);
  EXPECT_EQ(tagName(Tag::kBlockquote), "blockquote");
  EXPECT_EQ(tagName(Tag::kUnknown), "");
  EXPECT_TRUE(isVoid(Tag::kBr));
  EXPECT_FALSE(isVoid(Tag::kP));
  EXPECT_TRUE(isRawText(Tag::kNoscript));
  EXPECT_FALSE(isRawText(Tag::kTextarea));
}

// Goes through the head, middle and tail cases of linking and unlinking, with expectConsistent
// after the changes to catch a link updated on one side only.
TEST(Tree, AppendInsertRemove) {
  Document doc;
  Node* body = doc.createElement(Tag::kBody);
  doc.root()->appendChild(body);
  Node* a = doc.createElement("p");
  Node* b = doc.createText("b");
  Node* c = doc.createElement("my-widget");
  body->appendChild(a);
  body->appendChild(c);
  // b goes between two existing siblings, so neither firstChild nor lastChild may change.
  body->insertBefore(b, c);
  EXPECT_EQ(childNames(body), "p #b my-widget");
  EXPECT_EQ(c->tag(), Tag::kUnknown);
  expectConsistent(body);

  body->insertBefore(c, a);  // moving an attached node detaches it first
  EXPECT_EQ(childNames(body), "my-widget p #b");
  expectConsistent(body);

  // a now sits between two siblings, so they must be joined to each other and a's own sibling
  // links cleared.
  body->removeChild(a);
  EXPECT_EQ(childNames(body), "my-widget #b");
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(a->nextSibling(), nullptr);
  expectConsistent(body);

  // A removed node stays usable: it can be put back elsewhere.
  c->appendChild(a);
  EXPECT_EQ(childNames(c), "p");
  // b leaves as the last child and c as the only one; after that both ends of the list must be
  // nullptr.
  b->detach();
  c->detach();
  EXPECT_EQ(body->firstChild(), nullptr);
  EXPECT_EQ(body->lastChild(), nullptr);
}

TEST(Tree, RenameChangesNameAndAtom) {
  Document doc;
  Node* e = doc.createElement("div");
  EXPECT_EQ(e->tag(), Tag::kDiv);
  EXPECT_TRUE(e->is(Tag::kDiv));
  e->rename("figure");
  EXPECT_EQ(e->name(), "figure");
  EXPECT_EQ(e->tag(), Tag::kFigure);
  e->rename("x-thing");
  EXPECT_EQ(e->tag(), Tag::kUnknown);
  EXPECT_EQ(e->name(), "x-thing");
  // The atom is derived from the name alone, so SVG's "a" gets kA as well; the namespace is what
  // makes is() false.
  Node* svgA = doc.createElement("a", Namespace::kSvg);
  EXPECT_EQ(svgA->tag(), Tag::kA);
  EXPECT_FALSE(svgA->is(Tag::kA));  // is() means the HTML element
}

// Reading through a const node or document never yields a node to change.
template <class T>
constexpr bool kConst = std::is_same_v<T, const Node*>;
// Checked at compile time. std::declval names a const Node without building one, which matters
// because the constructor is private.
static_assert(kConst<decltype(std::declval<const Node&>().parent())> &&
              kConst<decltype(std::declval<const Node&>().firstChild())> &&
              kConst<decltype(std::declval<const Node&>().lastChild())> &&
              kConst<decltype(std::declval<const Node&>().prevSibling())> &&
              kConst<decltype(std::declval<const Node&>().nextSibling())>);
static_assert(kConst<decltype(std::declval<const Document&>().root())> &&
              kConst<decltype(std::declval<const Document&>().html())> &&
              kConst<decltype(std::declval<const Document&>().head())> &&
              kConst<decltype(std::declval<const Document&>().body())>);
// The other half of the rule: on non-const objects the same calls must still give nodes that can
// be changed.
static_assert(std::is_same_v<decltype(std::declval<Node&>().parent()), Node*> &&
              std::is_same_v<decltype(std::declval<Document&>().body()), Node*>);

// Each EXPECT_DEATH runs its statement in a child process and matches the text on stderr, so the
// trees here are unchanged afterwards and the wording in misuse() must keep these phrases.
TEST(TreeDeathTest, MisuseAborts) {
  // The threadsafe style starts the test binary afresh for each death check instead of carrying on
  // from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Document one;
  Document two;
  Node* x = one.createElement("div");
  Node* y = two.createElement("div");
  EXPECT_DEATH(x->appendChild(y), "another document");
  Node* child = one.createElement("p");
  x->appendChild(child);
  child->appendChild(one.createText("t"));
  // x has children, so insertBefore walks up from child, meets x as its parent and aborts.
  EXPECT_DEATH(child->appendChild(x), "descendant");
  EXPECT_DEATH(x->appendChild(x), "itself");
}

// Covers both callback kinds: lambdas returning void visit everything, one returning Visit steers
// the walk.
TEST(Walk, DocumentOrderElementsOnly) {
  Document doc;
  // <div><p>t<b/></p><!--c--><ul><li/></ul></div>
  Node* div = doc.createElement("div");
  Node* p = doc.createElement("p");
  Node* b = doc.createElement("b");
  Node* ul = doc.createElement("ul");
  Node* li = doc.createElement("li");
  div->appendChild(p);
  p->appendChild(doc.createText("t"));
  p->appendChild(b);
  div->appendChild(doc.createComment("c"));
  div->appendChild(ul);
  ul->appendChild(li);
  doc.root()->appendChild(div);

  std::vector<std::string> seen;
  // The document node, the text and the comment are passed through without a call, so only the
  // five elements are seen.
  walk(doc.root(), [&](Node* n) { seen.push_back(n->name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"div", "p", "b", "ul", "li"}));

  seen.clear();
  walk(p, [&](const Node* n) { seen.push_back(n->name()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"p", "b"}));  // stays below the root it was given

  seen.clear();
  // Skipping below p leaves out b, and stopping at ul ends the walk before li.
  walk(div, [&](Node* n) {
    seen.push_back(n->name());
    if (n->is(Tag::kP)) return Visit::kSkipChildren;
    return n->is(Tag::kUl) ? Visit::kStop : Visit::kContinue;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"div", "p", "ul"}));

  // The starting element counts: div, p, b, ul and li make five, and li alone makes one.
  EXPECT_EQ(elements(div).size(), 5u);
  EXPECT_EQ(elements(li).size(), 1u);
}

TEST(Attributes, GetSetRemove) {
  Document doc;
  Node* a = doc.createElement("a");
  // Holds a duplicate key and a prefixed key, to pin down which attribute each helper picks.
  a->attrs() = {{"", "href", "/one"}, {"", "class", "x"}, {"", "href", "/two"}, {"xlink", "title", "t"}};
  EXPECT_EQ(attr(a, "href"), "/one");  // the first of duplicates
  EXPECT_EQ(attr(a, "title"), "t");
  EXPECT_EQ(attr(a, "HREF"), "");      // keys compare exactly
  EXPECT_EQ(attr(a, "id"), "");
  EXPECT_TRUE(hasAttr(a, "class"));
  EXPECT_FALSE(hasAttr(a, "id"));

  // Only the first href changes, so index 2 keeps "/two"; id is new and goes to the end.
  setAttr(a, "href", "/three");
  setAttr(a, "id", "n");
  EXPECT_EQ(a->attrs()[0].value, "/three");
  EXPECT_EQ(a->attrs()[2].value, "/two");
  EXPECT_EQ(a->attrs().back(), (Attribute{"", "id", "n"}));

  // Both href entries go: four attributes plus the added id, less two, leaves three.
  removeAttr(a, "href");
  EXPECT_FALSE(hasAttr(a, "href"));
  EXPECT_EQ(a->attrs().size(), 3u);
  EXPECT_EQ(attr(nullptr, "x"), "");
}

// The text in b must appear between its neighbours, which shows that the walk returns to p's
// remaining children after going down.
TEST(Text, ConcatenatesTextBelow) {
  Document doc;
  Node* p = doc.createElement("p");
  Node* b = doc.createElement("b");
  p->appendChild(doc.createText("one "));
  p->appendChild(b);
  b->appendChild(doc.createText("two"));
  b->appendChild(doc.createComment("not text"));
  p->appendChild(doc.createText(" three"));
  EXPECT_EQ(text(p), "one two three");
  EXPECT_EQ(text(b), "two");
  // A text node given as the start yields its own content.
  EXPECT_EQ(text(p->firstChild()), "one ");
  EXPECT_EQ(text(doc.createElement("br")), "");
}

TEST(Clone, DeepCopyIntoAnotherDocument) {
  Document src;
  Node* div = src.createElement("div");
  div->attrs().push_back({"", "id", "x"});
  Node* p = src.createElement("p");
  div->appendChild(p);
  p->appendChild(src.createText("hi"));
  div->appendChild(src.createElement("hr"));
  src.root()->appendChild(div);

  Document dst;
  Node* copy = dst.clone(div);
  EXPECT_EQ(copy->parent(), nullptr);
  // appendChild aborts on a node owned by another document, so getting past this line shows that
  // the copy belongs to dst.
  dst.root()->appendChild(copy);  // it belongs to dst now
  EXPECT_EQ(renderHtml(dst.root()).value(), "<div id=\"x\"><p>hi</p><hr/></div>");
  // A shallow copy drops the children but keeps the attributes.
  Node* shallow = dst.clone(div, CloneDepth::kShallow);
  EXPECT_EQ(shallow->firstChild(), nullptr);
  EXPECT_EQ(attr(shallow, "id"), "x");

  p->firstChild()->data() = "changed";  // the copy is independent
  EXPECT_EQ(text(copy), "hi");
}

// Pointers taken before the move must stay usable, both for reading and for further changes.
TEST(Document, MoveKeepsNodes) {
  Document a;
  Node* e = a.createElement("p");
  a.root()->appendChild(e);
  Document b = std::move(a);
  EXPECT_EQ(b.root()->firstChild(), e);
  // Ownership is compared by pool address, and the move hands over the pool itself, so e and the
  // new text node still match.
  e->appendChild(b.createText("still mine"));  // same owner after the move
  EXPECT_EQ(text(b.root()), "still mine");
}

// 100,000 levels: building, walking, text, cloning, rendering and destroying
// must not recurse.
TEST(Deep, HundredThousandLevels) {
  constexpr int kDepth = 100000;
  Document doc;
  Node* n = doc.root();
  // Each new div has no children when appended, so insertBefore skips its walk up the ancestors
  // and the loop stays linear.
  for (int i = 0; i < kDepth; ++i) {
    Node* d = doc.createElement("div");
    n->appendChild(d);
    n = d;
  }
  n->appendChild(doc.createText("x"));
  int count = 0;
  walk(doc.root(), [&](Node*) { ++count; });
  // Counts the divs only; the document node and the text are not elements.
  EXPECT_EQ(count, kDepth);
  EXPECT_EQ(text(doc.root()), "x");
  auto html = renderHtml(doc.root());
  ASSERT_TRUE(html.has_value());
  // Each level writes "<div>" and "</div>", 5 + 6 = 11 characters, and the text adds one:
  // 1,100,001 in total.
  EXPECT_EQ(html->size(), kDepth * 11 + 1);
  Document other;
  // Starts at the outermost div because a document node cannot be cloned. Both deep documents are
  // then destroyed at the end of the test.
  Node* copy = other.clone(doc.root()->firstChild());
  EXPECT_EQ(text(copy), "x");
}

}  // namespace
}  // namespace inkfold::html
