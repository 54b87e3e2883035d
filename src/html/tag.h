// Tag atoms: a small code for every HTML element name the program compares
// against, so passes test `node->tag() == Tag::P` instead of comparing text.
// Names outside the list map to Tag::Unknown; the node keeps its real name.
#pragma once

#include <cstdint>
#include <string_view>

namespace inkfold::html {

// X(enumerator, name), in alphabetical order of name.
#define INKFOLD_HTML_TAGS(X)                                                                          \
  X(A, "a") X(Abbr, "abbr") X(Acronym, "acronym") X(Address, "address") X(Applet, "applet")          \
  X(Area, "area") X(Article, "article") X(Aside, "aside") X(Audio, "audio") X(B, "b")                 \
  X(Base, "base") X(Basefont, "basefont") X(Bdi, "bdi") X(Bdo, "bdo") X(Bgsound, "bgsound")           \
  X(Big, "big") X(Blink, "blink") X(Blockquote, "blockquote") X(Body, "body") X(Br, "br")             \
  X(Button, "button") X(Canvas, "canvas") X(Caption, "caption") X(Center, "center")                    \
  X(Cite, "cite") X(Code, "code") X(Col, "col") X(Colgroup, "colgroup") X(Data, "data")               \
  X(Datalist, "datalist") X(Dd, "dd") X(Del, "del") X(Details, "details") X(Dfn, "dfn")               \
  X(Dialog, "dialog") X(Dir, "dir") X(Div, "div") X(Dl, "dl") X(Dt, "dt") X(Em, "em")                 \
  X(Embed, "embed") X(Fieldset, "fieldset") X(Figcaption, "figcaption") X(Figure, "figure")           \
  X(Font, "font") X(Footer, "footer") X(Form, "form") X(Frame, "frame") X(Frameset, "frameset")       \
  X(H1, "h1") X(H2, "h2") X(H3, "h3") X(H4, "h4") X(H5, "h5") X(H6, "h6") X(Head, "head")             \
  X(Header, "header") X(Hgroup, "hgroup") X(Hr, "hr") X(Html, "html") X(I, "i") X(Iframe, "iframe")   \
  X(Image, "image") X(Img, "img") X(Input, "input") X(Ins, "ins") X(Isindex, "isindex")               \
  X(Kbd, "kbd") X(Keygen, "keygen") X(Label, "label") X(Legend, "legend") X(Li, "li")                 \
  X(Link, "link") X(Listing, "listing") X(Main, "main") X(Map, "map") X(Mark, "mark")                 \
  X(Marquee, "marquee") X(Math, "math") X(Menu, "menu") X(Menuitem, "menuitem") X(Meta, "meta")       \
  X(Meter, "meter") X(Nav, "nav") X(Nobr, "nobr") X(Noembed, "noembed") X(Noframes, "noframes")       \
  X(Noscript, "noscript") X(Object, "object") X(Ol, "ol") X(Optgroup, "optgroup")                     \
  X(Option, "option") X(Output, "output") X(P, "p") X(Param, "param") X(Picture, "picture")           \
  X(Plaintext, "plaintext") X(Pre, "pre") X(Progress, "progress") X(Q, "q") X(Rb, "rb") X(Rp, "rp")   \
  X(Rt, "rt") X(Rtc, "rtc") X(Ruby, "ruby") X(S, "s") X(Samp, "samp") X(Script, "script")             \
  X(Search, "search") X(Section, "section") X(Select, "select") X(Slot, "slot") X(Small, "small")     \
  X(Source, "source") X(Spacer, "spacer") X(Span, "span") X(Strike, "strike") X(Strong, "strong")     \
  X(Style, "style") X(Sub, "sub") X(Summary, "summary") X(Sup, "sup") X(Svg, "svg")                   \
  X(Table, "table") X(Tbody, "tbody") X(Td, "td") X(Template, "template") X(Textarea, "textarea")     \
  X(Tfoot, "tfoot") X(Th, "th") X(Thead, "thead") X(Time, "time") X(Title, "title") X(Tr, "tr")       \
  X(Track, "track") X(Tt, "tt") X(U, "u") X(Ul, "ul") X(Var, "var") X(Video, "video") X(Wbr, "wbr")   \
  X(Xmp, "xmp")

enum class Tag : std::uint8_t {
  Unknown,
#define INKFOLD_HTML_TAG_ENUM(e, s) e,
  INKFOLD_HTML_TAGS(INKFOLD_HTML_TAG_ENUM)
#undef INKFOLD_HTML_TAG_ENUM
};

// The atom of a lower-case element name; Tag::Unknown for any other name
// (the lookup is exact: "DIV" is unknown).
Tag tagFromName(std::string_view name);

// The lower-case name of a known tag; "" for Tag::Unknown.
std::string_view tagName(Tag tag);

// True for the elements that never have content: area, base, br, col, embed,
// hr, img, input, keygen, link, meta, param, source, track, wbr.
bool isVoid(Tag tag);

// True for the elements whose text children serializers write unescaped:
// iframe, noembed, noframes, noscript, plaintext, script, style, xmp.
bool isRawText(Tag tag);

}  // namespace inkfold::html
