// Text tables: page heads, headings, column pages, rows with their figure lines and page breaks.
#pragma once
#include <cstdint>
#include <string>

#include "cl/print/pr_comm.h"
#include "cl/print/pr_figures.h"
#include "cl/print/pr_outrows.h"

// Text tables.
int PR_PrintTable(PrComm* pc, int linesBefore);
// The footnotes under a table (last: the table's last page).
void PR_TableFootnotes(PrComm* pc, PrPart* part, int last);
