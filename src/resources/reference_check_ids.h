// Resource ids of the entry reference check: SCANBOX and PROGRESSBOX.
#pragma once

#define IDC_SCAN_LIST 25
#define IDC_SCAN_TEXT 124
#define IDC_SCAN_HELP 21
#define IDC_PROGRESS_TEXT 124
#define IDC_PROGRESS_TEXT2 135
#define IDC_PROGRESS_BAR 275
