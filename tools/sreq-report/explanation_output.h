/* The outputs of `sreq-report explain`: one block per row on a terminal,
 * JSON, or CSV with one line per event. */
#ifndef SREQ_REPORT_EXPLANATION_OUTPUT_H
#define SREQ_REPORT_EXPLANATION_OUTPUT_H

#include <ostream>
#include <vector>

#include "report_output.h"
#include "row_explanation.h"

namespace sreq {

void WriteExplanationTable(std::ostream& out, const std::vector<RowExplanation>& explanations);
void WriteExplanationJson(std::ostream& out, const std::vector<RowExplanation>& explanations);
void WriteExplanationCsv(std::ostream& out, const std::vector<RowExplanation>& explanations);

/* Table, CSV or JSON; any other format writes the table. */
void WriteExplanations(std::ostream& out, const std::vector<RowExplanation>& explanations, OutputFormat format);

}  // namespace sreq

#endif
