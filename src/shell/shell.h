// Application shell: program entry, window classes and the message loop (both parts).
#pragma once
#include <windows.h>
#include <cstdint>

#include "common/program.h"
#include "datawindow/splash.h"
#include "shell_ids.h"

#include "shell/main_window.h"
#include "shell/program_entry.h"
