// The print phase's work area and every routine that works on it, for the callers that use many of them.
#pragma once
#include "cl/print/pr_comm.h"
#include "cl/print/pr_layout.h"
#include "cl/print/pr_page.h"
#include "cl/print/pr_table.h"
#include "cl/print/pr_tablestats.h"
