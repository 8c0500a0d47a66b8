// The data window's own fields: everything the window keeps beside the session record from WM_CREATE
// to WM_DESTROY. One block per session, kept with the session record and reached through
// DataWindowOf(dds).
// The record's row and movement fields (nCurrentRow, nTargetRow, nMoveKind, nPreviousItem, nListRows,
// nItemsListed, bCapiLook, bShowDisplay) are kept in RoutingOf(dds) (conditions_eval.h) and are not
// repeated here.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <vector>

#include "records/session.h"
#include "common/program.h"
#include "datawindow/splash.h"
#include "shell_ids.h"

enum : int32_t { TYPED_KEYS_SIZE = 11601 };

// Fonts of the data window.
enum : int32_t {
    DWFONT_CAPTION = 0,
    DWFONT_QUESTION = 1,
    DWFONT_RESPONSE = 2,
    DWFONT_INFO = 3,
    DWFONT_COUNT = 4
};

// Status fields: three rows of four, bottom row first.
enum : int32_t {
    STATUS_MODE = 0, // bottom: mode and call state
    STATUS_STATION = 1,
    STATUS_USERNO = 2,
    STATUS_USERNAME = 3,
    STATUS_SERIAL = 4, // middle: shown while a data file is open
    STATUS_POSITION = 5,
    STATUS_RECORDS = 6,
    STATUS_DATAFILE = 7,
    STATUS_ENTRY = 8, // top
    STATUS_KIND = 9,
    STATUS_LOCK = 10,
    STATUS_ECHO = 11,
    STATUS_COUNT = 12,
};

struct DataWindowState {
    // Start-up.
    int32_t nStartupStage; // 1 created, 2 IDME_STARTUP running, 3 controls exist, 4 first action posted

    // Brushes: test-mode background and call-state colours, window colour.
    HBRUSH hbrDarkRed, hbrRed, hbrGreen, hbrYellow, hbrWindow, hbrInstruction;
    COLORREF crInstruction; // instruction colour of the entry shown (CLR_INVALID for none)

    // Record state.
    int32_t bRecordActive;
    int32_t nCurrentItem;
    int32_t nFurthestItem;

    // Typed keys of the current entry.
    int32_t nTypedKeys;
    char szTypedKeys[TYPED_KEYS_SIZE];
    wchar_t wszTypedKeys[TYPED_KEYS_SIZE];
    int32_t nBusy; // list and edit notifications ignored while above 0

    // Entry being shown.
    int32_t nCurrentType; // value type 1 to 9
    int32_t nCurrentKind; // 1 grid element, 2 question, 3 filter, 4 variable
    int32_t bEmptyAllowed;
    char szPicturePath[261];         // picture or clip of a display entry
    std::vector<int32_t> rowHeights; // measured heights of the response list rows
    HBITMAP hbmpPicture;
    HWND hwndPicture;
    HWND hwndPicker; // date and time picker of the entry shown
    HWND hwndMci;

    // The entry shown and its response list (ShowEntry).
    IDS CurrentItem;
    char szCurrentName[32];
    int32_t nCurrentEntry, nCurrentLines, nCurrentWidth, nCurrentDecimals;
    int32_t nResponses, nShownResponses;
    int32_t bRandomResponses;
    RandomList RespOrder;
    int32_t nCaseRule; // text and verbatim entries: 0 as typed, 1 upper, 2 lower case
    int32_t bRangeCheck;
    int64_t llLowLimit, llHighLimit; // INT64_MIN: no limit
    int32_t nAllowedValues;
    int64_t llAllowedValue[3];
    int32_t nDefaultCode; // code of the none response, 0 none
    int32_t nLongestKey;
    std::vector<int32_t> nRespLine;     // per response: offset of its line in RespAllText
    std::vector<int32_t> bExclusive;    // per response
    std::vector<int32_t> bFixedPlace;   // per response: keeps its place in a random order
    std::vector<int32_t> nListResponse; // per response-list row: the response shown there
    int32_t bListOverflow;
    int32_t nColour; // entry colour: a COLORREF plus 1, 0 none

    // Key input state of the entry shown.
    int32_t nPlusMinus, nSlashState;
    int32_t bCopiedKeep; // the keep-answer mark copied for the entry shown

    // The entry answered last, for the history of input.
    char szLastAnsweredName[32];
    char szLastAnsweredText[5001];

    // Controls.
    HWND hwndNameList, hwndQuestion, hwndMultiFlag, hwndPuncher, hwndRespList, hwndHistory, hwndRespEdit,
        hwndRespVerb, hwndMoveUp, hwndMoveDown, hwndMoveLast, hwndEmpty, hwndHangUp, hwndRedial;
    HWND hwndNumber[10];
    HWND hwndNumberDot, hwndNumberClear;
    HWND hwndPageUp, hwndPageDown, hwndHome, hwndEnd;
    HWND hwndStatus[STATUS_COUNT];
    HWND hwndToolbar;
    HMENU hMenu;

    // Fonts and their metrics.
    HFONT hFont[DWFONT_COUNT];
    LOGFONTW lfFont[DWFONT_COUNT];
    LOGFONTW lfWork[DWFONT_COUNT]; // working copies for the view options
    TEXTMETRICW tmFont[DWFONT_COUNT];
    int32_t nPixelsPerInchY;
    COLORREF crQuestion, crQuestionWork; // question text colour and the view options' working copy

    // Layout results.
    int32_t nGapY, nGapX;
    int32_t nScrollWidth, nFrameWidth2, nFrameHeight2;
    int32_t nStatusRowHeight, nStatusHeight;
    int32_t nToolbarHeight;
    int32_t nPanelLeft, nPanelWidth, nPanelTop;
    int32_t nQuestionHeight;
    int32_t nResponseRowHeight;
    int32_t nResponseTop, nResponseWidth, nResponseListHeight;
    int32_t nKeyColumn;
    int32_t nButtonHeight, nButtonWidth;
    int32_t bKeypadShown, bPagingShown;

    // Modes, record start and call time.
    int32_t nFurthestAnswered; // highest item answered; -1 after a mode change
    char szStartEntry[32];     // view option: entry at which viewed records open
    int32_t bCallTimeTaken;
    SYSTEMTIME stCallTime;
    int32_t nDialTries[2];
    int32_t nSamplePosition; // position of the record in the sample
    SYSTEMTIME stWorkStart;
    int32_t bNoInsertWarning; // empty data file at start-up: inserting gives no warning
    int32_t bNoNotice418, bNoNotice423, bNoNotice428; // notices the operator turned off
    PictureRecord startPicture;                       // handed to the full-screen picture window

    // Commands of the window running: a box's message loop inside one hands the window the messages
    // posted to it. The posted commands and typed keys that come meanwhile are set aside and posted
    // again, in their order, once none runs and the window is enabled (DataWindowSetAside).
    int32_t nCommandDepth;
    int32_t nDirectCommand; // sent by the window's own code (Send): carried out at once
    std::vector<MSG> setAside;
    HWND hwndLostFocus; // the window's control that held the keyboard when the window was last deactivated
};

// The window block of a session, made zeroed on first use and kept with the session record;
// DataWindowForget releases it before.
DataWindowState* DataWindowOf(DDS* dds);
void DataWindowForget(DDS* dds);
