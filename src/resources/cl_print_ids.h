// Resource ids of the CL print phase: the INTPRTBOX dialog.
#pragma once

#define IDC_INTPRT_PAGE 1006
#define IDC_INTPRT_TABLE 1007
#define IDC_INTPRT_SKIP 1008
#define IDC_INTPRT_HELP 1009
#define HELP_INTPRTBOX 7003
