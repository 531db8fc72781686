/* The style sheet and the script that the HTML page carries inline, and the
 * escaping of the text it shows. */
#ifndef SREQ_REPORT_HTML_ASSETS_H
#define SREQ_REPORT_HTML_ASSETS_H

#include <string>

namespace sreq {

/* Text as it stands in the page's markup, in an element or an attribute
 * value: &, <, > and " are written as entities. */
std::string HtmlText(const std::string& text);

/* Screen and print (A4) styles; no fonts or images from outside. The text
 * of page/report.css, after a line break. */
extern const char* const kHtmlStyle;

/* Lays out the summary and detail tables from the page's JSON rows
 * (element "report-data"), a page at a time, sortable by any column and
 * filtered by item, scope and characteristic. Before printing it lays out
 * every summary row. The text of page/report.js, after a line break; the
 * build refuses a script with "</script" in it. */
extern const char* const kHtmlScript;

}  // namespace sreq

#endif
