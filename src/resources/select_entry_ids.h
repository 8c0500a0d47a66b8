// Resource ids of the select-entry dialog LISTBOX.
#pragma once

#define IDC_SELECT_PROMPT 22
#define IDC_SELECT_LIST 25
#define IDC_SELECT_TEXT 124
#define IDC_SELECT_HELP 21
