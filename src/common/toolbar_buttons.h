// Toolbar buttons from tables of images and commands.
#pragma once
#include <windows.h>

#include <commctrl.h>

// An enabled push button with the image and command; an image below 0 gives a separator.
TBBUTTON ToolbarButton(int image, int command);
