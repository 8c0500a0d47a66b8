// The current table gathered from its figures for the CSV and XtabML writers.
#pragma once

#include "cl/print/pr_comm.h"
#include "cl/print/pr_outfiles.h"

// The current table as the CSV and XtabML writers take it, every part of a CON/JUX grid.
void PR_CollectOutTable(PrComm* pc, PrOutTable* t);
