// Control ids of the CL edit dialogs EDITBBOX, EDITIBOX, EDITWBOX and EDITYBOX.
#pragma once

#define IDD_EDITB 1
#define IDD_EDITI 2
#define IDD_EDITW 3
#define IDD_EDITY 4

#define IDC_EDIT_PROMPT 22
#define IDC_EDIT_REPLY 23
#define IDC_EDIT_VALUE 1011
#define IDC_EDIT_UNDEFINED 1012
