// Resource ids of the application shell: icons, dialogs, settings commands, start-up commands
// and the "ACCELINPUT" accelerator commands.
#pragma once

// Icons of the window classes.
#define IDI_ZARPO_MENUS 128
#define IDI_ZARPO_CORVANE 129
#define IDI_ZARPO_VOVEV 130
#define IDI_ZARPO_TABLES 131

// Internal commands that windows post to themselves.
#define IDME_STARTUP 2008
#define IDME_STARTUP2 2011

// Settings commands.
#define IDM_EXIT 102
#define IDM_OPEDIT 133
#define IDM_OPCSV 315
#define IDM_OPHARBINET 325
#define IDM_OPVIEW 367
#define IDM_OPPRS 503
#define IDD_OPDIREC 1098

// Commands of the "ACCELINPUT" accelerators (handled by the data window).
#define IDM_EMPTY 132
#define IDM_ABANDONSERIAL 131
#define IDM_MOVEDOWN 143
#define IDM_MOVEUP 144
#define IDM_DOWNLIST 155
#define IDM_UPLIST 156
#define IDM_SERIALFIND 161
#define IDM_SERIALFIRST 162
#define IDM_SERIALLAST 163
#define IDM_VIEWOPTIONS 165
#define IDM_MOVELAST 169
#define IDM_PAGEDOWN 173
#define IDM_PAGEUP 174
#define IDM_HOME 175
#define IDM_END 178
#define IDM_HELP 181
#define IDM_MOVEFIRST 271
#define IDM_VIEWSERIAL 294
#define IDM_SELECTALL 299
#define IDM_SAVESERIAL 357
