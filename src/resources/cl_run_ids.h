// Control ids of the CL run boxes: the progress box RUNCLBOX, the run control box RCPBOX and the
// preprocessor's value box CLASKPPBOX.
#pragma once

#define IDD_PROGRESS 275
#define IDD_RUNSCRIPT 20116

#define IDD_RCPHELP 21
#define IDD_RCPCOMP 31
#define IDD_RCPEXEC 32
#define IDD_RCPPRIN 33
#define IDD_RCPEXPO 34
#define IDD_RCPINTPRT 109
#define IDD_RCPINFO 111
#define IDD_RCPSPREAD 1003
#define IDD_RCPCSVIN 1015

#define IDDE_CLPPASKNAME 7001
#define IDDE_CLPPASKVALUE 7002
#define IDDE_CLASKPPHELP 7003
#define IDDE_CLPPASKLIST 7004
#define IDDE_CLPPASKLIST2 7005
#define IDDE_CLPPASKTYPE 7006
