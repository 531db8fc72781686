/* The HTML page's text escaping. Its style sheet and script are page/report.css
 * and page/report.js, embedded at build time (cmake/page_assets.cmake). */
#include "html_assets.h"

namespace sreq {

// Escapes text for markup and supplies two constant strings, a style sheet and a script, which
// share class names but no C++ state. In the browser the script first decodes the rows in
// report-data, through a promise because unpacking gzip is asynchronous, and then runs start,
// which stores them in `data` and builds four tables. Changing a filter or clicking a column
// heading makes a table filter and sort its rows again and go back to its first page, while the
// pager buttons only redraw another slice of the current view.
std::string HtmlText(const std::string& text) {
    // A separate string takes the result, so the loop never meets its own output. It stays empty
    // for empty input and is otherwise at least as long as the text, because a character is either
    // copied or replaced by four to six others.
    std::string escaped;
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can equal one of the four ASCII characters handled here, and the sequence
    // comes out whole.
    for (char c : text) {
        // The script's escapeText replaces the same four characters for cells drawn in the
        // browser. Change both together, or a name would be escaped differently in the markup
        // written here and in the tables.
        switch (c) {
            // Escape a text exactly once: input that already holds &lt; comes out as &amp;lt; and
            // the browser would then show the entity's letters instead of the sign. With one pass
            // the order of the cases does not matter, whereas a chain of whole-string replacements
            // would have to handle the ampersand first.
            case '&': escaped += "&amp;"; break;
            // Left as it is, this character could open a tag in the middle of a name. For example,
            // a<b & c becomes a&lt;b &amp; c.
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            // Needed for attribute values, where a bare quote would end the value early. It covers
            // double-quoted attributes only, so markup that uses this function must put its values
            // in double quotes.
            case '"': escaped += "&quot;"; break;
            // The apostrophe lands here and is copied unchanged, as are line breaks and control
            // characters.
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace sreq
