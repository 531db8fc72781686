/* The drill-down of the HTML page: one row's timeline drawn as inline SVG
 * (due times as ticks, samples as dots coloured on time, late, used up or
 * skipped, missed due times as red marks), and the section that shows the
 * timelines of the rows of lowest compliance. */
#ifndef SREQ_REPORT_TIMELINE_SVG_H
#define SREQ_REPORT_TIMELINE_SVG_H

#include <ostream>
#include <string>
#include <vector>

#include "report_description.h"
#include "row_explanation.h"

namespace sreq {

/* The row's key for people: "item 10 Coupling CU-90, scope 10 Line 1,
 * characteristic 105 Bore, requirement set 3 Hourly, requirement 1023",
 * each id with the store's name beside it where the store has one. Not
 * escaped. */
std::string RowKeyText(const ComplianceRow& row, const NameLookup& names);

/* One row's timeline as an <svg> element that scales down to the width it
 * is given; its title holds the row's key with `names`. An interval that
 * starts before `windowStart` has the window's start drawn across it. */
void WriteTimelineSvg(std::ostream& out, const RowExplanation& explanation, const NameLookup& names,
                      int32_t windowStart);

/* The drill-down section: a heading, a legend and one timeline per row, in
 * the order given, each headed by its key with `names`, rows counted from
 * before `windowStart` marked; nothing when there are no rows. */
void WriteDrillDown(std::ostream& out, const std::vector<RowExplanation>& rows, const NameLookup& names,
                    int32_t windowStart);

}  // namespace sreq

#endif
