// The project window of the menus and Corvane programs, all its parts: state, checks, status fields and
// toolbar; dialogs; commands; the window procedure.
#pragma once
#include "shell/project_commands.h"
#include "shell/project_dialogs.h"
#include "shell/project_state.h"
#include "shell/project_window.h"
