/* The outputs of `sreq-report explain`: one block per row on a terminal,
 * JSON, or CSV with one line per event. Each first says what was explained
 * (the store, the window, the clock, the selection), as the report's own
 * formats do, and names stand beside the ids. */
#ifndef SREQ_REPORT_EXPLANATION_OUTPUT_H
#define SREQ_REPORT_EXPLANATION_OUTPUT_H

#include <ostream>
#include <vector>

#include "report_output.h"
#include "row_explanation.h"

namespace sreq {

/* `report` is the report the explained rows belong to: its description and
 * names head the output. */
void WriteExplanationTable(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations);
void WriteExplanationJson(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations);
void WriteExplanationCsv(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations);

/* Table, CSV or JSON; HTML, which explain refuses, writes the table. */
void WriteExplanations(std::ostream& out, const Report& report, const std::vector<RowExplanation>& explanations,
                       OutputFormat format);

}  // namespace sreq

#endif
