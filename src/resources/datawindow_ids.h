// Resource and command ids of the data window: panel controls, private commands.
#pragma once
#include "shell_ids.h"

// Panel controls.
#define IDDE_RESPEDIT 3001
#define IDDE_NAMELIST 3002
#define IDDE_RESPLIST 3003
#define IDDE_EMPTY 3004
#define IDDE_MOVEUP 3005
#define IDDE_MOVEDOWN 3006
#define IDDE_NUMBERCLEAR 3008
#define IDDE_NUMBERDOT 3009
#define IDDE_NUMBER0 3010
#define IDDE_NUMBER9 3019
#define IDDE_QUESTION 3020
#define IDDE_PUNCHER 3021
#define IDDE_PAGEUP 3022
#define IDDE_PAGEDOWN 3023
#define IDDE_HOME 3024
#define IDDE_END 3025
#define IDDE_MULTIFLAG 3026
#define IDDE_MOVELAST 3027
#define IDDE_RESPVERB 3028
#define IDDE_HISTORY 3032
#define IDDE_MAINHANGUP 3037
#define IDDE_MAINREDIAL 3038

// Private commands the data window posts to itself (IDME_STARTUP and IDME_STARTUP2 in shell_ids.h).
#define IDME_NEXTDO 2003
#define IDME_ANOTHERSERIAL 2007
#define IDME_ABANDONQUICKLY 2012
#define IDME_TESTCAI 2013
#define IDME_ADDCAI 2014

// Menu commands that take part in the record chain.
#define IDM_TESTPAPER 139
#define IDM_OPENFILE 140
#define IDM_ADDSERIAL 142
#define IDM_UPDATESERIAL 152
#define IDM_VERIFYSERIAL 154

// Toolbar bitmap.
#define IDR_ZARDATA 121

// View options dialog DATAVIEWBOX.
#define IDD_SHOWLIST 1060
#define IDD_SHOWVARIABLE 1062
#define IDD_SHOWFILTER 1063
#define IDD_FONTINFO 1065
#define IDD_FONTREAD 1066
#define IDD_FONTRESP 1067
#define IDD_QUESTNAME 1068
#define IDD_SHOWTOOL 1069
#define IDD_SHOWMENU 1070
#define IDD_SHOWMOUSE 1072
#define IDD_SHOWEMPTY 1077
#define IDD_ASSUMEEMPTY 1078
#define IDD_HOLD 1079
#define IDD_DIALSHOW 1080
#define IDD_ALLRESP 1093
#define IDD_SHOWHISTORY 1094 // IDD_HISTORY is the call-history button of the dial dialog
#define IDD_ENTRYLIST 1134
#define IDD_VIEWHELP 21
