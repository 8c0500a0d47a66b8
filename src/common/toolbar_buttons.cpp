// Toolbar buttons from tables of images and commands.
#include "common/toolbar_buttons.h"

TBBUTTON ToolbarButton(int image, int command) {
    TBBUTTON b = {};
    if (image < 0) {
        b.fsStyle = BTNS_SEP;
        return b;
    }
    b.iBitmap = image;
    b.idCommand = command;
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = BTNS_BUTTON;
    return b;
}
