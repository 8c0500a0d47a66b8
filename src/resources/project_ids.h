// Resource ids of the project window of the menus and Corvane programs: its menus, toolbar, entry
// list icons, the recent-project, create-questionnaire, data-reports, run-failure and select-entries
// dialogs.
#pragma once

// Menu commands (PROJECTMENU; CORVANEMENU carries a subset under the same ids).
#define IDM_EXIT 102
#define IDM_IMPORTCI3 103
#define IDM_PROC 104
#define IDM_PRINT 105
#define IDM_DATEX 107
#define IDM_PDG 108
#define IDM_IMPORTSSS 110
// IDM_ABOUT, IDM_PDVS, IDM_OPSTYL, IDM_TESTPAPER, IDM_HELPMENU and several more are defined again
// in datawindow_ids.h. The preprocessor accepts a repeated macro only while both definitions
// match, so a new number has to go into both headers.
#define IDM_ABOUT 111
#define IDM_NUMBER 113
#define IDM_SCAN 115
#define IDM_PDVS 116
#define IDM_PDS 117
#define IDM_PDA 118
#define IDM_DATDC 119
#define IDM_DATDL 120
#define IDM_ENTRYU 122
#define IDM_ENTRYCUT 123
#define IDM_ENTRYCOPY 124
#define IDM_ENTRYPASTE 125
#define IDM_ENTRYPASTESP 126
#define IDM_ENTRYD 127
#define IDM_QUESTION 128
#define IDM_FILTER 129
#define IDM_GRID 130
// shell_ids.h defines this settings command too, as it does IDM_OPCSV, IDM_OPHARBINET, IDM_OPVIEW
// and IDM_OPPRS, so the values must stay equal there.
#define IDM_OPEDIT 133
#define IDM_OPSTYL 134
#define IDM_VARIABLE 135
#define IDM_ENTRYSELECTALL 136
#define IDM_ENTRYCLEAR 137
#define IDM_TABTOP 138
#define IDM_TESTPAPER 139
// The number alone does not identify a command: 155 is also IDM_DOWNLIST in shell_ids.h, and 296
// is IDM_TABG here but IDM_VIEWSERIALALL in datawindow_ids.h. Its meaning depends on the window
// that receives it.
#define IDM_VIEW 155
#define IDM_PDVL 177
#define IDM_PDVG 179
#define IDM_INPUTFILENET 180
#define IDM_RANDOM 183
#define IDM_QUOTACREATE 186
#define IDM_QUOTATIDY 187
#define IDM_QUOTANAME 189
#define IDM_QUOTAVIEW 190
#define IDM_DATANAME 191
#define IDM_HELPMENU 198
#define IDM_ENTRYTEXTCSV 257
#define IDM_CLOSEALLDEF 264
#define IDM_TESTCAPI 265
#define IDM_PDVQDL 266
#define IDM_PDVRDL 267
#define IDM_SAMPLEVIEW 269
#define IDM_QUOTAEDIT 270
#define IDM_SAMPLELIST 273
#define IDM_SELECT 274
#define IDM_INPUTFILEDIS 275
#define IDM_DATI 279
#define IDM_DATR 280
#define IDM_OPENMY 281
#define IDM_OPENRECENT 282
#define IDM_STARTUPDIR 284
#define IDM_TABE 287
#define IDM_IMPORTQUSA 288
#define IDM_SAVEAS 290
#define IDM_DATEXCORVANE 292
#define IDM_DATG 295
#define IDM_TABG 296
#define IDM_ENTRYTEXTOUT 300
#define IDM_IMPORTQUSB 301
#define IDM_APPLYFILTOFF 303
#define IDM_APPLYFILTON 304
#define IDM_APPLIST 305
#define IDM_SERHISTCUR 306
#define IDM_SERHISTALL 307
#define IDM_SERHISTRES 308
#define IDM_TESTTEL 310
#define IDM_HELPMAIN 311
#define IDM_OPDIRECTEDIT 314
#define IDM_OPCSV 315
#define IDM_HELPCORVANE 319
#define IDM_TABQ 322
#define IDM_OPHARBINET 325
#define IDM_HARBINET 326
#define IDM_SERCOPYCUR 329
#define IDM_OPTABLESGLOBAL 331
#define ID_FILE_OPENOLDPROJECT 332
#define IDM_OPVIEW 367
#define IDM_IMPORTCSV 370
#define IDM_TABD 401
#define IDM_OPPRS 503
#define IDM_OPDIRECTCSV 524

// Internal commands of the project window.
#define IDME_VIEWQPR 2001
// These numbers interleave with the private commands of the other windows: datawindow_ids.h uses
// 2000, 2003, 2007 and 2012 to 2014, and shell_ids.h uses 2008 and 2011. Check all three headers
// before taking a new one.
#define IDME_VIEWRPT 2002
#define IDME_DOSAVE 2004
#define IDME_PDEXIT 2006
#define IDME_LISTUPDATE 2009
#define IDME_BOTTOMUPDATE 2010

// Toolbar: its child id, its bitmap and the button commands (each also a tooltip string).
#define IDC_PROJECTTOOLBAR 103
// The bitmap shares 103 with the toolbar's child id and with IDM_IMPORTCI3. A bitmap resource is
// looked up by type and number, so it does not clash with a command.
#define IDR_ZARMAIN 103
// A button has its own number, different from the menu command of the same name: IDR_TABE is 286
// while IDM_TABE is 287. Code that handles one does not thereby handle the other.
#define IDR_TABE 286
#define IDR_OPENRECENT 276
#define IDR_OPENMY 278
#define IDR_DATEXCORVANE 309
#define IDR_HARBINET 323
#define IDR_TABD 40002
#define IDR_DATI 40004
#define IDR_ENTRYCUT 40005
#define IDR_SCAN 40010
#define IDR_TABQ 40012
#define IDR_PROC 40013
#define IDR_GRID 40016
#define IDR_VARIABLE 40017
#define IDR_FILTER 40018
#define IDR_HELPMENU 40020
#define IDR_DATDL 40023
#define IDR_ENTRYU 40024
#define IDR_HELPMAIN 40029
#define IDR_PDS 40033
#define IDR_PDG 40034
#define IDR_QUESTION 40035
#define IDR_ENTRYCOPY 40036
#define IDR_ENTRYPASTE 40038
#define IDR_ENTRYPASTESP 40039

// Icons of the entry list: the closing row (the appointment lists' icon 135), then entry kinds 1 to 5.
#define IDI_ENTRY_END 135
// The icon number is 140 plus the entry kind, so kind 3 has icon 143. Keep the order when adding a
// kind.
#define IDI_ENTRY_GRID 141
#define IDI_ENTRY_QUESTION 142
#define IDI_ENTRY_FILTER 143
#define IDI_ENTRY_VARIABLE 144
#define IDI_ENTRY_SET 145

// ZAROPENBOX: recently opened projects.
#define IDD_RECENTLIST 299
#define IDD_TIDYDUP 1058
#define IDD_TIDYNOTFOUND 1059
#define IDD_TIDYALL 1060
// Control ids need to be unique only within one dialog, which is why the help buttons of several
// boxes share 21.
#define IDD_OPENHELP 21

// QUESTPBOX: create questionnaire.
#define IDD_QPDATALOC 123
#define IDD_QPDATAFILE 124
#define IDD_QPTOPLINE 125
#define IDD_QPCODES 126
#define IDD_QPBLANKS 128
#define IDD_QPUNDERLINE 131
#define IDD_QPFILTERTEXT 136
#define IDD_QPPERCENT 138
#define IDD_QPRESPNUM 139
#define IDD_DATAFILEBUTTON 248
#define IDD_QPHELP 21

// REPORTBOX: data reports.
#define IDD_RPCOMPLETE 250
#define IDD_RPHOLECOUNT 290
#define IDD_RPFREQUENCY 291
#define IDD_RPUNALLOC 292
#define IDD_RPEDIT 293
#define IDD_RPMISSING 294
#define IDD_RPCONSIST 316
#define IDD_RPCOMPGROUP 317
#define IDD_RPDATAFILE 1043
#define IDD_RPHELP 21

// RUNFAILBOX: a failed report run.
#define IDD_RFLOG 1053
#define IDD_RFREPORT 1057
#define IDD_RFSCRIPT 1255
#define IDD_RFPHASE 1365
#define IDD_RFCLOSE 1366
#define IDD_RFHELP 21

// SELECTBOX: the select-entries worksheet.
#define IDD_REFDIRECT 1276
#define IDD_REFINDIRECT 1277
#define IDD_REFENTRY 1278
#define IDD_QUESTION 1193
#define IDD_GRID 1195
// 141 and 142 are also the icons IDI_ENTRY_GRID and IDI_ENTRY_QUESTION; controls and icons are
// looked up separately.
#define IDD_FILTER 141
#define IDD_VARIABLE 142
#define IDD_RANDOM 1101
#define IDD_SINGLE 223
#define IDD_MULTI 338
#define IDD_WEIGHT 301
#define IDD_INTEGER 227
#define IDD_CHARACTER 228
#define IDD_VERBATIM 230
#define IDD_TEXT 124
// telephone_ids.h repeats IDD_DATE and IDD_TIME with these values, so change them in both places.
#define IDD_DATE 231
#define IDD_TIME 232
#define IDD_SEARCHENTRY 1269
#define IDD_SEARCHRESP 1270
#define IDD_SEARCHOTHER 1271
#define IDD_SEARCHTEXT 1272
#define IDD_BEG 1294
#define IDD_CONTAIN 1295
#define IDD_END 1296
#define IDD_SELREPLACE 1273
#define IDD_SELADD 1274
#define IDD_SELMINUS 1275
#define IDD_SELHELP 21
