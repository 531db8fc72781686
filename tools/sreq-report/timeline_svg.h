/* The drill-down of the HTML page: one row's timeline drawn as inline SVG
 * (due times as ticks, samples as dots coloured on time, late, used up or
 * skipped, missed due times as red marks), and the section that shows the
 * timelines of the rows of lowest compliance. */
#ifndef SREQ_REPORT_TIMELINE_SVG_H
#define SREQ_REPORT_TIMELINE_SVG_H

#include <ostream>
#include <vector>

#include "row_explanation.h"

namespace sreq {

/* One row's timeline as an <svg> element. */
void WriteTimelineSvg(std::ostream& out, const RowExplanation& explanation);

/* The drill-down section: a heading, a legend and one timeline per row, in
 * the order given; nothing when there are no rows. */
void WriteDrillDown(std::ostream& out, const std::vector<RowExplanation>& rows);

}  // namespace sreq

#endif
