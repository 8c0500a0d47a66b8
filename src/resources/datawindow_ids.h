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

// Menu commands of the data window (INPUTMENU, DATAMENU).
#define IDM_DATAI 108
#define IDM_ABOUT 111
#define IDM_PDVS 116
#define IDM_OPSTYL 134
#define IDM_DELREST 147
#define IDM_DELALL 148
#define IDM_DELRECORD 149
#define IDM_OFFLIST 157
#define IDM_DELETELIST 158
#define IDM_MAKELIST 159
#define IDM_HELPINPUT 164
#define IDM_CHANGE 166
#define IDM_LISTWHOLE 167
#define IDM_OUTPUTLIST 168
#define IDM_PDVA 176
#define IDM_PDVL 177
#define IDM_PDVG 179
#define IDM_CSVIN 185
#define IDM_HELPMENU 198
#define IDM_CSVOUT 258
#define IDM_TESTCAPI 265
#define IDM_SAMPBUILD 268
#define IDM_STARTUPDIR 284
#define IDM_VIEWSERIALALL 296
#define IDM_VIEWSERIALLIST 298
#define IDM_TESTTEL 310
#define IDM_ADDCAPI 311
#define IDM_ADDTEL 312
#define IDM_DATAWINDOWBAR 317
#define IDM_VOVEVWINDOWBAR 318
#define IDM_DTVSM 345
#define IDM_DTVSL 358
#define IDM_DATAS 364
#define IDM_DATAC 365
#define IDM_DATASCAN 2000

// Picture window of a display entry.
#define IDDE_PICTURE 3035

// Toolbar buttons: each sends the command named in its comment.
#define IDTB_UPLIST 40043     // IDM_UPLIST
#define IDTB_DOWNLIST 40014   // IDM_DOWNLIST
#define IDTB_ADD 40025        // IDME_ADDCAI with the CAPI look, else IDM_ADDSERIAL
#define IDTB_VERIFY 40042     // IDM_VERIFYSERIAL
#define IDTB_UPDATE 40041     // IDM_UPDATESERIAL
#define IDTB_MOVEUP 40045     // IDM_MOVEUP
#define IDTB_MOVEDOWN 40046   // IDM_MOVEDOWN
#define IDTB_MOVELAST 40044   // IDM_MOVELAST
#define IDTB_SAVE 40011       // IDM_SAVESERIAL
#define IDTB_ABANDON 40040    // IDM_ABANDONSERIAL
#define IDTB_OPTIONS 40008    // IDM_VIEWOPTIONS
#define IDTB_HELPINPUT 40028  // IDM_HELPINPUT
#define IDTB_HELPMENU 40020   // IDM_HELPMENU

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
