// Resource ids of the session store: the USERBOX dialog.
#pragma once

#define IDC_USERLIST 1131
#define IDC_USERNUMBER 1132
#define IDC_USERNAME 1133
#define IDC_USERHELP 1134
#define HELP_USERBOX 4102
