// The fixed usage text, printed instead of a generated option list.
#pragma once

#include <string_view>

namespace inkfold::cli {

inline constexpr std::string_view kUsage =
    "Usage: inkfold -URL <url> -SAVE <path> [-FORCE] [-KEPUB] [-LOCAL]\n"
    "\n"
    "Convert a web article into an EPUB for e-ink readers.\n"
    "\n"
    "  -URL string\n"
    "        Web page or feed to convert (required unless -LIST is given); may be\n"
    "        repeated. Must be http:// or https://.\n"
    "  -SAVE string\n"
    "        Where to write the book (required). Missing folders are created.\n"
    "          - Ends in \"/\"          \u2192 a folder: <folder>/<article-title>.epub\n"
    "          - An existing folder   \u2192 same as above\n"
    "          - Ends in .epub        \u2192 written to exactly that file\n"
    "          - Anything else        \u2192 \".epub\" is appended\n"
    "        With -KEPUB the extension is \".kepub.epub\" instead.\n"
    "  -LIST string\n"
    "        File of addresses to convert, one a line (\"-\": standard input).\n"
    "  -TITLE string\n"
    "        Title of the book, its cover and its file name.\n"
    "  -MAX int\n"
    "        Most entries taken from a feed, 1 to 100 (default 10).\n"
    "  -COOKIES string\n"
    "        Send the cookies of this cookie file (Netscape format) to their sites.\n"
    "  -FORCE\n"
    "        Overwrite the output file if it already exists.\n"
    "  -KEPUB\n"
    "        Write a Kobo KEPUB (.kepub.epub) instead of a plain EPUB.\n"
    "  -LOCAL\n"
    "        Allow -URL to be on this computer or a private network, such as\n"
    "        a wiki at home. Without it, local and private addresses are\n"
    "        refused.\n"
    "  -VERSION\n"
    "        Print the version and exit.\n";

}  // namespace inkfold::cli
