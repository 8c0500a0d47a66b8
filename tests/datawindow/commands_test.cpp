#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/ads.h"
#include "datawindow/commands.h"
#include "datawindow/commands_serial.h"
#include "datawindow/window_state.h"
#include "datawindow_ids.h"
#include "questionnaire/project.h"
#include "routing/routing_support.h"
#include "shell/shell.h"
#include "support/box_host.h"

namespace {

// The two halves of a WM_COMMAND wParam: the id is the low word, and notify the high word, which
// is 1 for an accelerator, 0 for a menu item and the notification code for a control.
struct SeenCommand {
    int id;
    int notify;
};
std::vector<SeenCommand> g_seen; // WM_COMMAND messages that reached the test data window
DDS* g_dds = nullptr;            // session the test data window hands its commands to
bool g_forward = false;          // hand the commands on to DataWindowCommand

// The command is noted before it is handed on, so one that a routine sends from inside another
// comes later in g_seen: Exit followed by Sort and compact leaves IDM_EXIT first and IDM_DATAS
// last. A command that DataWindowCommand does not take goes to the default procedure.
LRESULT CALLBACK TestDataWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND) {
        g_seen.push_back({LOWORD(wParam), HIWORD(wParam)});
        LRESULT result = 0;
        if (g_forward && g_dds != nullptr && DataWindowCommand(hwnd, g_dds, wParam, lParam, &result))
            return result;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

HWND MakeDataWindow() {
    // The class belongs to the process and a second registration under the same name would fail,
    // so it is registered on the first call only. Each call still creates a new window, not shown
    // on screen, which the caller has to destroy.
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = TestDataWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "CommandsTestDataWindow";
        RegisterClassA(&wc);
        registered = true;
    }
    return CreateWindowA("CommandsTestDataWindow", "data", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                         nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Writes the Ctrl key into the calling thread's own keyboard table, where the high bit, 0x80,
// means down. Reading the table first leaves the other keys as they were. The state lasts until it
// is set again, so a test that presses Ctrl has to release it.
void SetControlKey(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Commands posted to the window and still waiting.
std::vector<int> PostedCommands(HWND hwnd) {
    std::vector<int> ids;
    MSG m;
    // With WM_COMMAND as both ends of the filter, other messages stay in the queue. The commands
    // are removed without being dispatched, so their routines do not run, and a second call
    // returns only what was posted since.
    while (PeekMessageA(&m, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        ids.push_back(LOWORD(m.wParam));
    return ids;
}

// A data window over a small record: Q1 (single code), T1 (text), the end row.
class CommandsTest : public ::testing::Test {
  protected:
    RecordFixture fix;
    DDS* dds = nullptr;
    HWND hwnd = nullptr;
    // Indexes into dds->pdsAll as given by fix.Add; -1 until SetUp has run.
    int q1 = -1, t1 = -1;
    int savedKind = 0;

    void SetUp() override {
        q1 = fix.Add("Q1", KIND_QUESTION, VALUE_SINGLE, 3);
        t1 = fix.Add("T1", KIND_QUESTION, VALUE_TEXT, 10);
        dds = fix.BuildLayout();
        // Zero can be a real row number, so the slots are filled with -1 to name no row.
        for (int& r : dds->nTelNumRow)
            r = -1;
        RoutingState* r = RoutingOf(dds);
        // The list order the tests count on: row 0 is Q1, row 1 is T1 and row 2 is the end row.
        // nListRows has to agree with the number of rows given here.
        r->rows = {q1, t1, END_ROW_DATA};
        r->nListRows = 3;
        DataWindowState* w = DataWindowOf(dds);
        w->nCurrentItem = q1;
        w->nCurrentType = VALUE_SINGLE;
        w->nCurrentKind = 2;
        // A handle left at zero differs from INVALID_HANDLE_VALUE, the value CreateFile returns
        // when it fails, so the four files are marked as not open explicitly.
        dds->hDataFile = dds->hVerbatimFile = dds->hHistoryFile = dds->hPartialFile = INVALID_HANDLE_VALUE;
        dds->vovev.nSerialMethod = SERIAL_REMEMBER;
        // The program kind is shared by the whole process, so TearDown puts the old one back. Kind
        // 31 is a data-entry program, where the file and list commands of the menus program do
        // nothing; several tests depend on that.
        savedKind = GetProgramKind();
        SetProgramKind(31);
        hwnd = MakeDataWindow();
        g_dds = dds;
        // Forwarding is switched on only once the session and the window are complete, and g_seen
        // is emptied last so that a test starts with no commands noted.
        g_forward = true;
        g_seen.clear();
    }
    // Forwarding and the session pointer go first, so that nothing arriving while the window is
    // destroyed can reach the session. The exit tests may have destroyed the window already, hence
    // the IsWindow check.
    void TearDown() override {
        g_forward = false;
        g_dds = nullptr;
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        PostedCommands(hwnd);
        SetProgramKind(savedKind);
        DataWindowForget(dds);
    }
    // The window belongs to the test's own thread, so SendMessageA calls its procedure directly
    // and returns when the routine is done. The high word is 0, as for a menu item.
    void Command(int id) { SendMessageA(hwnd, WM_COMMAND, id, 0); }
};

} // namespace

// Every key of "ACCELINPUT", translated the way the message loop translates it for the data window and
// its children, reaches the data window as its command, and the command reaches its routine.
TEST(DataWindowAccelerators, EveryKeyReachesItsCommandInTheDataWindow) {
    // The loop's accelerator table is a global; it is kept here and put back at the end for the
    // tests that follow.
    HACCEL saved = haccelVovev;
    haccelVovev = LoadAcceleratorsA(GetModuleHandleA(nullptr), "ACCELINPUT");
    ASSERT_NE(haccelVovev, nullptr);
    HWND data = MakeDataWindow();
    HWND child =
        CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, data, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // Sets the globals to one data window, no dialog up, and this window as the target of the
    // accelerators. The data window count and the target are cleared again at the end, before the
    // window they stand for is destroyed.
    nDataWindows = 1;
    nModalDepth = 0;
    hwndAccel = data;

    // Several keys may share a command, as Enter, Ctrl+Enter and Down share IDM_MOVEDOWN, and
    // several commands may share a routine, as Page Up, Page Down, Home and End share CommandPage.
    // Both the id and the routine are therefore compared.
    struct Case {
        const char* key;
        WPARAM vk;
        bool ctrl;
        int command;
        DataCommandRoutine routine;
    } cases[] = {
        {"Esc", VK_ESCAPE, false, IDCANCEL, CommandCancel},
        {"Enter", VK_RETURN, false, IDM_MOVEDOWN, CommandMoveDown},
        {"Ctrl+Enter", VK_RETURN, true, IDM_MOVEDOWN, CommandMoveDown},
        {"Down", VK_DOWN, false, IDM_MOVEDOWN, CommandMoveDown},
        {"Up", VK_UP, false, IDM_MOVEUP, CommandMoveUp},
        {"Ctrl+Up", VK_UP, true, IDM_MOVEFIRST, CommandMoveFirst},
        {"Ctrl+Down", VK_DOWN, true, IDM_MOVELAST, CommandMoveLast},
        {"Page Down", VK_NEXT, false, IDM_PAGEDOWN, CommandPage},
        {"Page Up", VK_PRIOR, false, IDM_PAGEUP, CommandPage},
        {"Home", VK_HOME, false, IDM_HOME, CommandPage},
        {"End", VK_END, false, IDM_END, CommandPage},
        {"F1", VK_F1, false, IDM_HELP, CommandHelp},
        {"F5", VK_F5, false, IDM_EMPTY, CommandEmpty},
        {"F6", VK_F6, false, IDM_DOWNLIST, CommandListStep},
        {"F7", VK_F7, false, IDM_UPLIST, CommandListStep},
        {"Ctrl+F6", VK_F6, true, IDM_SERIALLAST, CommandListEnd},
        {"Ctrl+F7", VK_F7, true, IDM_SERIALFIRST, CommandListEnd},
        {"F8", VK_F8, false, IDM_SERIALFIND, CommandSerialFind},
        {"F9", VK_F9, false, IDM_VIEWOPTIONS, CommandViewOptions},
        {"F10", VK_F10, false, IDM_VIEWSERIAL, CommandViewSerial},
        {"F11", VK_F11, false, IDM_ABANDONSERIAL, CommandEndRecord},
        {"F12", VK_F12, false, IDM_SAVESERIAL, CommandEndRecord},
        {"Ctrl+A", 'A', true, IDM_SELECTALL, CommandSelectAll},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The targets alternate: Esc, the first case, goes to the window, Enter to the edit box,
        // Ctrl+Enter to the window again.
        HWND target = (n++ % 2) ? child : data; // focus in a child control acts on the data window too
        // The accelerator match depends on whether Ctrl is down at the moment of translation, so
        // the key state has to be set before LoopPreTranslate is called.
        SetControlKey(c.ctrl);
        g_seen.clear();
        MSG m = {};
        m.hwnd = target;
        m.message = WM_KEYDOWN;
        m.wParam = c.vk;
        m.lParam = 1;
        // A result of 1 means the key was used up as an accelerator. Its command is sent, not
        // posted, so g_seen is already filled when the call returns. Forwarding is off in this
        // test: the routine is looked up but not run.
        EXPECT_EQ(LoopPreTranslate(&m), 1) << c.key;
        ASSERT_EQ(g_seen.size(), 1u) << c.key;
        EXPECT_EQ(g_seen[0].id, c.command) << c.key;
        EXPECT_EQ(g_seen[0].notify, 1) << c.key; // sent as an accelerator
        EXPECT_EQ(DataCommandRoutineOf(g_seen[0].id), c.routine) << c.key;
    }
    // Keys with another modifier state are not these accelerators.
    struct Other {
        WPARAM vk;
        bool ctrl;
    } others[] = {{VK_F5, true}, {'A', false}, {VK_F8, true}, {VK_ESCAPE, true}};
    for (const Other& o : others) {
        SetControlKey(o.ctrl);
        g_seen.clear();
        MSG m = {};
        m.hwnd = data;
        m.message = WM_KEYDOWN;
        m.wParam = o.vk;
        m.lParam = 1;
        // A result of 0 leaves the message to ordinary handling. That is what lets a plain A be
        // typed into an answer although Ctrl+A selects all.
        EXPECT_EQ(LoopPreTranslate(&m), 0) << o.vk << " ctrl " << o.ctrl;
        EXPECT_TRUE(g_seen.empty());
    }
    // The thread's keyboard table outlives the test, so Ctrl is released here. Destroying the data
    // window also destroys its child edit box.
    SetControlKey(false);
    nDataWindows = 0;
    hwndAccel = nullptr;
    DestroyWindow(data);
    haccelVovev = saved;
}

// Each item of both menus but the window-list bar leads to its routine in the command table.
namespace {
// Walks the menu depth first, so the ids come out in the order in which the items are shown. The
// submenu test comes first because GetMenuItemID gives -1, not an id, for an item that opens one.
// Separators have id 0 and are left out.
void MenuIds(HMENU menu, std::vector<int>* ids) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i))
            MenuIds(sub, ids);
        else if (int id = (int)GetMenuItemID(menu, i))
            ids->push_back(id);
    }
}
} // namespace

// The ids are compared as whole lists, order included, so an item added, removed or moved in
// either menu has to be changed here as well.
TEST(DataWindowMenus, EveryItemHasItsCommandAndTheKindsDifferAsWritten) {
    const std::vector<int> inputIds = {
        IDM_VOVEVWINDOWBAR, IDM_TESTPAPER,     IDM_TESTCAPI,       IDM_TESTTEL,       IDM_OPENFILE,
        IDM_DATAI,          IDM_CSVOUT,        IDM_CSVIN,          IDM_DATAS,         IDM_DATAC,
        IDM_SAMPBUILD,      IDM_EXIT,          IDM_UPLIST,         IDM_DOWNLIST,      IDM_SERIALFIRST,
        IDM_SERIALLAST,     IDM_SERIALFIND,    IDM_ADDSERIAL,      IDM_ADDCAPI,       IDM_ADDTEL,
        IDM_UPDATESERIAL,   IDM_VERIFYSERIAL,  IDM_CHANGE,         IDM_DELRECORD,     IDM_MOVEUP,
        IDM_MOVEDOWN,       IDM_MOVEFIRST,     IDM_MOVELAST,       IDM_ABANDONSERIAL, IDM_SAVESERIAL,
        IDM_EMPTY,          IDM_DELREST,       IDM_DELALL,         IDM_PAGEUP,        IDM_PAGEDOWN,
        IDM_HOME,           IDM_END,           IDM_LISTWHOLE,      IDM_MAKELIST,      IDM_OFFLIST,
        IDM_OUTPUTLIST,     IDM_DELETELIST,    IDM_VIEWSERIALLIST, IDM_DTVSL,         IDM_DTVSM,
        IDM_VIEWSERIAL,     IDM_VIEWSERIALALL, IDM_VIEWOPTIONS,    IDM_PDVG,          IDM_PDVS,
        IDM_PDVA,           IDM_PDVL,          IDM_OPPRS,          IDM_OPVIEW,        IDM_OPEDIT,
        IDM_OPSTYL,         IDM_STARTUPDIR,    IDM_HELPMENU,       IDM_HELPINPUT,     IDM_ABOUT};
    // The data menu's list is derived from the input menu's: the first id is its own window bar,
    // and the projects folder item is taken out. The erase relies on IDM_STARTUPDIR being present
    // in inputIds.
    std::vector<int> dataIds = inputIds;
    dataIds[0] = IDM_DATAWINDOWBAR;
    dataIds.erase(std::find(dataIds.begin(), dataIds.end(), IDM_STARTUPDIR));
    const std::set<int> chain = {IDM_VOVEVWINDOWBAR, IDM_DATAWINDOWBAR};
    for (const char* name : {"INPUTMENU", "DATAMENU"}) {
        HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), name);
        ASSERT_NE(menu, nullptr) << name;
        std::vector<int> ids;
        MenuIds(menu, &ids);
        EXPECT_EQ(ids, std::string(name) == "INPUTMENU" ? inputIds : dataIds) << name;
        for (int id : ids)
            if (!chain.count(id)) {
                EXPECT_NE(DataCommandRoutineOf(id), nullptr) << name << " id " << id;
            }
        DestroyMenu(menu);
    }

    // Texts are compared character for character, with their ampersands, tabs and trailing spaces.
    // The table holds mainly items that the two menus word differently.
    struct Text {
        int id;
        const char* input;
        const char* data; // null: not in that menu
    } texts[] = {
        {IDM_EXIT, "E&xit ", "E&xit data"},
        {IDM_SAMPBUILD, "&Build sample file", "&Build sample index file"},
        {IDM_SAVESERIAL, "&Save changes to questionnare \tF12", "&Save changes to questionnaire \tF12"},
        {IDM_DOWNLIST, "&Down to next questionnaire in file \tF6",
         "&Down to next questionnaire in file or list \tF6"},
        {IDM_SERIALFIRST, "Questionnaire at &top of file \tCtrl+F7",
         "Questionnaire at &top of file or list \tCtrl+F7"},
        {IDM_PDVG, "&Global project", "Global project"},
        {IDM_STARTUPDIR, "Projects &folder...  ", nullptr},
        {IDM_EMPTY, "&Empty, no responses\t*", "&Empty, no responses\t*"},
    };
    HMENU input = LoadMenuA(GetModuleHandleA(nullptr), "INPUTMENU");
    HMENU data = LoadMenuA(GetModuleHandleA(nullptr), "DATAMENU");
    for (const Text& t : texts) {
        char got[128] = "";
        GetMenuStringA(input, t.id, got, sizeof got, MF_BYCOMMAND);
        EXPECT_STREQ(got, t.input) << t.id;
        got[0] = 0;
        // GetMenuStringA returns the number of characters copied, so 0 shows that the item is
        // absent from the data menu. The buffer is emptied first so that the input menu's text
        // cannot be taken for an answer.
        int n = GetMenuStringA(data, t.id, got, sizeof got, MF_BYCOMMAND);
        if (t.data != nullptr)
            EXPECT_STREQ(got, t.data) << t.id;
        else
            EXPECT_EQ(n, 0) << t.id;
    }
    char bar[64] = "";
    GetMenuStringA(input, 0, bar, sizeof bar, MF_BYPOSITION);
    EXPECT_STREQ(bar, "ZARPO Vovev window");
    GetMenuStringA(data, 0, bar, sizeof bar, MF_BYPOSITION);
    EXPECT_STREQ(bar, "ZARPO Data window");
    DestroyMenu(input);
    DestroyMenu(data);
}

TEST(DataWindowToolbar, EachButtonSendsItsCommand) {
    struct Case {
        int button, paper, capi;
    } cases[] = {
        {IDTB_UPLIST, IDM_UPLIST, IDM_UPLIST},
        {IDTB_DOWNLIST, IDM_DOWNLIST, IDM_DOWNLIST},
        {IDTB_ADD, IDM_ADDSERIAL, IDME_ADDCAI},
        {IDTB_VERIFY, IDM_VERIFYSERIAL, IDM_VERIFYSERIAL},
        {IDTB_UPDATE, IDM_UPDATESERIAL, IDM_UPDATESERIAL},
        {IDTB_MOVEUP, IDM_MOVEUP, IDM_MOVEUP},
        {IDTB_MOVEDOWN, IDM_MOVEDOWN, IDM_MOVEDOWN},
        {IDTB_MOVELAST, IDM_MOVELAST, IDM_MOVELAST},
        {IDTB_SAVE, IDM_SAVESERIAL, IDM_SAVESERIAL},
        {IDTB_ABANDON, IDM_ABANDONSERIAL, IDM_ABANDONSERIAL},
        {IDTB_OPTIONS, IDM_VIEWOPTIONS, IDM_VIEWOPTIONS},
        {IDTB_HELPINPUT, IDM_HELPINPUT, IDM_HELPINPUT},
        {IDTB_HELPMENU, IDM_HELPMENU, IDM_HELPMENU},
    };
    for (const Case& c : cases) {
        // The second argument is the look, 0 for paper and 1 for CAPI. Of these buttons only Add
        // depends on it: IDM_ADDSERIAL for paper, IDME_ADDCAI for CAPI.
        EXPECT_EQ(ToolbarCommand(c.button, 0), c.paper) << c.button;
        EXPECT_EQ(ToolbarCommand(c.button, 1), c.capi) << c.button;
        EXPECT_EQ(DataCommandRoutineOf(c.button), CommandToolbar) << c.button;
    }
    // An id that belongs to no button yields 0, meaning no command.
    EXPECT_EQ(ToolbarCommand(40001, 0), 0);
}

TEST(DataWindowPaging, NewTopRowByTheRowHeights) {
    std::vector<int32_t> even(20, 20);       // five rows fill the list of 100 pixels
    std::vector<int32_t> tall(8, 150);       // each row is taller than the list
    std::vector<int32_t> few = {20, 20, 20}; // the whole list fits
    // The last argument of ResponsePageTop is the list height, 100 pixels. With rows of 20 pixels
    // a page step is two rows, not the five that fit: 0 goes to 2 and 10 to 8. The result stays
    // within the list: 18 plus 2 would be 20, but the last of 20 rows is 19. Rows of 150 pixels
    // still move by one, so paging cannot get stuck.
    struct Case {
        const char* what;
        int command;
        const std::vector<int32_t>* heights;
        int top, want;
    } cases[] = {
        {"home", IDM_HOME, &even, 7, 0},
        {"page down", IDM_PAGEDOWN, &even, 0, 2},
        {"page down on the last page keeps the last row at the top", IDM_PAGEDOWN, &even, 18, 19},
        {"page down past the end", IDM_PAGEDOWN, &even, 25, 19},
        {"page down, tall rows, at least one row on", IDM_PAGEDOWN, &tall, 0, 1},
        {"page up", IDM_PAGEUP, &even, 10, 8},
        {"page up near the top", IDM_PAGEUP, &even, 2, 0},
        {"page up, tall rows, at least one row back", IDM_PAGEUP, &tall, 5, 4},
        {"end", IDM_END, &even, 0, 18},
        {"end when all fits", IDM_END, &few, 1, 0},
        {"page down when all fits", IDM_PAGEDOWN, &few, 0, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResponsePageTop(c.command, *c.heights, c.top, 100), c.want) << c.what;
}

TEST(DataWindowExit, PartialAndSampleNames) {
    // The cases fit one rule: the path without its last three characters has to end in the word,
    // letter case aside. "Partial.asc" leaves "Partial." and matches; "Partial.ascx" leaves
    // "Partial.a" and "Partial.as" leaves "Partial", which do not. A folder called "Partial." does
    // not count.
    struct Case {
        const char* path;
        const char* word;
        bool want;
    } cases[] = {
        {"C:\\job\\Survey Partial.asc", "Partial.", true},
        {"C:\\job\\SurveyPartial.CBA", "Partial.", true},
        {"C:\\job\\Survey partial.asc", "Partial.", true},
        {"C:\\job\\Survey Partial.ascx", "Partial.", false},
        {"C:\\job\\Survey Partial.as", "Partial.", false},
        {"C:\\job\\Survey.asc", "Partial.", false},
        {"C:\\job\\Survey Sample.asc", "Sample.", true},
        {"C:\\Partial.\\x.asc", "Partial.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFileNameEnds(c.path, c.word), c.want) << c.path;
}

// With serials issued from the serial number file the file is keyed forward only: these commands do
// nothing, not even the leave-record check (which would show message 437 here, with no data open).
TEST_F(CommandsTest, IssuedSerialsIgnoreTheBackwardCommands) {
    dds->vovev.nSerialMethod = SERIAL_ISSUE;
    dds->nMode = 2;
    BoxHost host;
    const int ids[] = {IDM_DOWNLIST,     IDM_UPLIST,       IDM_SERIALLAST, IDM_SERIALFIRST, IDM_SERIALFIND,
                       IDM_UPDATESERIAL, IDM_VERIFYSERIAL, IDM_CHANGE,     IDM_DELRECORD,   IDM_DTVSM};
    for (int id : ids) {
        Command(id);
        EXPECT_EQ(host.Count(), 0u) << id;
        EXPECT_TRUE(PostedCommands(hwnd).empty()) << id;
        EXPECT_EQ(dds->nMode, 2) << id;
    }
    // The same commands with remembered serials do check first: no data file open, message 437.
    dds->vovev.nSerialMethod = SERIAL_REMEMBER;
    // The answer is queued first because the box comes up, and has to be closed, while Command is
    // still running.
    host.Expect("O");
    Command(IDM_DOWNLIST);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("You need to open a data file"), std::string::npos);
    // A menu about to open shows them grey while serials are issued, so that they do not look dead.
    HMENU menu = CreatePopupMenu();
    for (int id : ids)
        AppendMenuA(menu, MF_STRING, id, "command");
    AppendMenuA(menu, MF_STRING, IDM_SAVESERIAL, "save");
    // Going from issued to remembered and back shows that the call also enables the items again,
    // and does not merely grey them once.
    for (int method : {SERIAL_ISSUE, SERIAL_REMEMBER, SERIAL_ISSUE}) {
        dds->vovev.nSerialMethod = method;
        SerialCommandsGrey(menu, dds);
        for (int id : ids)
            EXPECT_EQ((GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0, method == SERIAL_ISSUE) << id;
        EXPECT_EQ(GetMenuState(menu, IDM_SAVESERIAL, MF_BYCOMMAND) & MF_GRAYED, 0u);
    }
    DestroyMenu(menu);
}

// The data files and serial lists are managed in the menus program: in the data-entry programs (kinds 31
// and 32) their commands do nothing, so a menu about to open shows them grey there; the portable CSV
// export and the sample index build are not in this build at all. Update from CSV and View contents stay.
TEST_F(CommandsTest, CommandsThatDoNothingAreGrey) {
    const int entryOnly[] = {IDM_OPENFILE,  IDM_DATAI,      IDM_OFFLIST, IDM_DELETELIST, IDM_MAKELIST,
                             IDM_LISTWHOLE, IDM_OUTPUTLIST, IDM_DATAS,   IDM_DATAC};
    HMENU menu = CreatePopupMenu();
    for (int id : entryOnly)
        AppendMenuA(menu, MF_STRING, id, "command");
    for (int id : {IDM_CSVOUT, IDM_SAMPBUILD, IDM_CSVIN, IDM_VIEWSERIALLIST})
        AppendMenuA(menu, MF_STRING, id, "command");
    // GetMenuState returns -1 for an id that is not in the menu, which would pass for grey here.
    // The ids asked about must therefore have been appended above.
    auto grey = [&](int id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    // Kind 12 stands for a program that is not one of the data-entry kinds, and there the nine
    // items must be enabled again. Ending on 31 also leaves the data-entry kind in force for the
    // commands sent further down.
    for (int kind : {31, 32, 12, 31}) {
        SetProgramKind(kind);
        SerialCommandsGrey(menu, dds);
        for (int id : entryOnly)
            EXPECT_EQ(grey(id), kind != 12) << kind << " " << id;
        EXPECT_TRUE(grey(IDM_CSVOUT)) << kind;
        EXPECT_TRUE(grey(IDM_SAMPBUILD)) << kind;
        EXPECT_FALSE(grey(IDM_CSVIN)) << kind;
        EXPECT_FALSE(grey(IDM_VIEWSERIALLIST)) << kind;
    }
    DestroyMenu(menu);
    // Sent all the same (as Exit sends Sort and compact), a grey command does nothing and says nothing.
    dds->nMode = 2;
    BoxHost host;
    dds->bDataOpen = 0; // the leave-record check would show message 437
    Command(IDM_DATAS);
    Command(IDM_CSVOUT);
    Command(IDM_SAMPBUILD);
    EXPECT_EQ(host.Count(), 0u);
    EXPECT_EQ(dds->nMode, 2);
}

TEST_F(CommandsTest, MoveDownGoesOnAndAssumeNoneMarksTheEntryAnswered) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 1;
    for (int assume : {0, 1}) {
        dds->bAssumeNone = assume;
        // State and direction are reset in each round, so that the second round cannot pass on
        // what the first one left behind.
        dds->pdsAll[q1].nState = 0;
        RoutingOf(dds)->nMoveKind = MOVE_NONE;
        Command(IDM_MOVEDOWN);
        EXPECT_EQ(RoutingOf(dds)->nMoveKind, MOVE_FORWARD);
        // The routine only notes the direction and posts IDME_NEXTDO; the step itself belongs to
        // that posted command, which is taken out of the queue here and never run. The entry's
        // state goes from 0 to 3 only when bAssumeNone is set.
        EXPECT_EQ(PostedCommands(hwnd), std::vector<int>{IDME_NEXTDO});
        EXPECT_EQ(dds->pdsAll[q1].nState, assume ? 3 : 0);
    }
    // OK and the Down button do the same.
    Command(IDOK);
    SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDDE_MOVEDOWN, BN_CLICKED), 0);
    EXPECT_EQ(PostedCommands(hwnd), (std::vector<int>{IDME_NEXTDO, IDME_NEXTDO}));
}

TEST_F(CommandsTest, EmptyIsRefusedInViewModeAndWhereTheEntryMayNotBeEmpty) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 1;
    struct Case {
        int view, allowed;
    } cases[] = {{1, 1}, {0, 0}, {1, 0}};
    // View mode alone, a forbidden empty answer alone, and both together must each be enough to
    // refuse. The menu command and the button are both tried, and neither may post a command or
    // set a direction.
    for (const Case& c : cases) {
        dds->bView = c.view;
        w->bEmptyAllowed = c.allowed;
        Command(IDM_EMPTY);
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDDE_EMPTY, BN_CLICKED), 0);
        EXPECT_TRUE(PostedCommands(hwnd).empty()) << c.view << c.allowed;
        EXPECT_EQ(RoutingOf(dds)->nMoveKind, MOVE_NONE);
    }
}

TEST_F(CommandsTest, ToolbarAddPostsByTheLookAndOtherButtonsSend) {
    g_forward = false; // only see what arrives
    for (int capi : {0, 1}) {
        RoutingOf(dds)->bCapiLook = capi;
        g_seen.clear();
        // With forwarding off the two ways of passing a command on can be told apart: a sent one
        // is in g_seen when the call returns, a posted one is still in the queue.
        CommandToolbar(hwnd, dds, IDTB_ADD, 0, nullptr);
        EXPECT_TRUE(g_seen.empty()); // posted, not sent
        EXPECT_EQ(PostedCommands(hwnd), std::vector<int>{capi ? IDME_ADDCAI : IDM_ADDSERIAL});
    }
    g_seen.clear();
    CommandToolbar(hwnd, dds, IDTB_SAVE, 0, nullptr);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].id, IDM_SAVESERIAL);
}

TEST_F(CommandsTest, ExitAfterChangingAPartialFileOffersToSortItFirst) {
    strcpy(dds->szDataFile, "C:\\job\\Survey Partial.asc");
    // The order of the answers matters: Y keeps the window, while N lets the exit destroy it, so N
    // has to come last. The written flag is set anew in each round because Y clears it.
    for (const char* answer : {"Y", "N"}) {
        dds->bDataWritten = 1;
        BoxHost host({answer});
        Command(IDM_EXIT);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("sort and compact the partial data file"), std::string::npos);
        EXPECT_NE(host.Text(0).find("Survey Partial.asc"), std::string::npos);
        if (std::string(answer) == "Y") {
            // Sort and compact is asked for and the window stays (in this kind it does nothing more).
            EXPECT_TRUE(IsWindow(hwnd));
            EXPECT_EQ(dds->bDataWritten, 0);
            ASSERT_FALSE(g_seen.empty());
            EXPECT_EQ(g_seen.back().id, IDM_DATAS);
        } else {
            EXPECT_FALSE(IsWindow(hwnd));
        }
    }
}

TEST_F(CommandsTest, ExitAfterChangingASampleFile) {
    strcpy(dds->szDataFile, "C:\\job\\Survey Sample.asc");
    dds->bDataOpen = 1;
    // projset is shared by the whole process, so its key is copied here and put back at the end of
    // the test.
    char savedKey[sizeof projset.szEncryptKey];
    strcpy(savedKey, projset.szEncryptKey);
    // With a sample key: a notice, and the exit goes on.
    strcpy(projset.szEncryptKey, "secret");
    dds->bDataWritten = 1;
    {
        BoxHost host({"O"});
        Command(IDM_EXIT);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_EQ(
            host.Text(0),
            "If this is a CATI sample file you must rebuild the index with the ZARPO Harbinet after saving");
        EXPECT_FALSE(IsWindow(hwnd));
    }
    // Without one: message 467, Yes builds the index and keeps the window.
    hwnd = MakeDataWindow();
    projset.szEncryptKey[0] = 0;
    dds->bDataWritten = 1;
    dds->bDataOpen = 1;
    {
        BoxHost host({"Y"});
        Command(IDM_EXIT);
        ASSERT_EQ(host.Count(), 1u);
        EXPECT_NE(host.Text(0).find("rebuild the index afterwards"), std::string::npos);
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(g_seen.back().id, IDM_SAMPBUILD);
    }
    strcpy(projset.szEncryptKey, savedKey);
}

// In the data-entry program the file and list commands of the menus program do nothing, not even the
// leave-record check (which would show message 437 here).
TEST_F(CommandsTest, MenusProgramFileCommandsDoNothingInTheDataEntryProgram) {
    dds->nMode = 2;
    BoxHost host;
    // These are the same ids as entryOnly in CommandsThatDoNothingAreGrey: that test checks how
    // the items look, this one what they do when sent, so the two lists have to change together.
    for (int id : {IDM_OPENFILE, IDM_DATAI, IDM_OFFLIST, IDM_DELETELIST, IDM_MAKELIST, IDM_LISTWHOLE,
                   IDM_OUTPUTLIST, IDM_DATAS, IDM_DATAC}) {
        Command(id);
        EXPECT_EQ(host.Count(), 0u) << id;
        EXPECT_TRUE(PostedCommands(hwnd).empty()) << id;
        EXPECT_EQ(dds->nMode, 2) << id;
    }
}

TEST_F(CommandsTest, EscOnlyClearsAnAnswerHeldInTheControls) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 1;
    fix.Put(q1, (int32_t)2);
    // Row 0 is Q1, row 2 the end row, and -1 no row at all. In each case the stored answer 2 and
    // its state 3 have to survive Esc.
    struct Case {
        int row, view;
    } cases[] = {{0, 0}, {0, 1}, {2, 0}, {-1, 0}};
    BoxHost host;
    for (const Case& c : cases) {
        RoutingOf(dds)->nCurrentRow = c.row;
        dds->bView = c.view;
        Command(IDCANCEL); // nothing typed into the controls: the stored answer stays
        EXPECT_EQ(fix.Single(q1), 2) << c.row << c.view;
        EXPECT_EQ(dds->pdsAll[q1].nState, 3) << c.row << c.view;
    }
}

TEST_F(CommandsTest, ChangeAndDeleteNoticesCancelKeepsTheRecordAndAsksAgain) {
    BoxHost host({"C"});
    Command(IDM_CHANGE);
    ASSERT_EQ(host.Count(), 1u);
    EXPECT_NE(host.Text(0).find("alter the serial number"), std::string::npos);
    EXPECT_EQ(DataWindowOf(dds)->bNoNotice428, 0);
    // Delete: Cancel keeps the record and asks again next time.
    dds->bDataOpen = 1;
    dds->key.nSerial = 77;
    // The same host goes on counting, so the delete box is the second one and its text is Text(1).
    host.Expect("C");
    Command(IDM_DELRECORD);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_NE(host.Text(1).find("permanently removed"), std::string::npos);
    // "Serial number 77" and its line break make 17 characters, so this pins the serial to the
    // very start of the message.
    EXPECT_EQ(host.Text(1).substr(0, 17), "Serial number 77\n");
    EXPECT_EQ(DataWindowOf(dds)->bNoNotice423, 0);
    EXPECT_EQ(dds->key.nSerial, 77);
    EXPECT_TRUE(PostedCommands(hwnd).empty());
}

// Choosing responses in the list: a single-code entry keeps only the row just chosen; an exclusive
// response of a multi-code entry cannot stand beside others.
TEST_F(CommandsTest, ResponseListKeepsSingleCodesAndExclusiveResponsesAlone) {
    DataWindowState* w = DataWindowOf(dds);
    w->bRecordActive = 1;
    // The extended selection style lets several rows be selected at once, so the list box itself
    // does not hold a single-code entry to one row; the command routine has to do it.
    HWND list = CreateWindowA("LISTBOX", "", WS_CHILD | LBS_EXTENDEDSEL | LBS_NOTIFY, 0, 0, 200, 200, hwnd,
                              (HMENU)(INT_PTR)IDDE_RESPLIST, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (const char* r : {"Tea", "Coffee", "Water", "None of these"})
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)r);
    w->hwndRespList = list;
    // Both vectors run parallel to the rows of the list: row r shows response nListResponse[r],
    // and only the last row, "None of these", is exclusive.
    w->nListResponse = {0, 1, 2, 3};
    w->bExclusive = {0, 0, 0, 1};
    // Selects the rows, puts the caret on the one counted as just chosen, and reports which rows
    // are left. LBN_SELCHANGE is sent by hand because a list box does not notify its parent of a
    // selection made with LB_SETSEL. An index of -1 with FALSE first clears all the rows.
    auto choose = [&](std::vector<int> selected, int caret) {
        SendMessageA(list, LB_SETSEL, FALSE, -1);
        for (int r : selected)
            SendMessageA(list, LB_SETSEL, TRUE, r);
        SendMessageA(list, LB_SETCARETINDEX, caret, FALSE);
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDDE_RESPLIST, LBN_SELCHANGE), (LPARAM)list);
        std::vector<int> now;
        // LB_GETSEL gives a positive value for a selected row, 0 for an unselected one and -1 on
        // error, hence the test for more than 0.
        for (int r = 0; r < 4; ++r)
            if (SendMessageA(list, LB_GETSEL, r, 0) > 0) now.push_back(r);
        return now;
    };
    struct Case {
        const char* what;
        int type;
        std::vector<int> selected;
        int caret;
        std::vector<int> want;
    } cases[] = {
        {"multi: several ordinary rows stay", VALUE_MULTIPLE, {0, 2}, 2, {0, 2}},
        {"multi: the exclusive row chosen beside others is taken off", VALUE_MULTIPLE, {0, 1, 3}, 3, {0, 1}},
        {"multi: the exclusive row alone stays", VALUE_MULTIPLE, {3}, 3, {3}},
        {"multi: a row chosen beside the exclusive one takes it off", VALUE_MULTIPLE, {1, 3}, 1, {1}},
        {"single: only the row just chosen stays", VALUE_SINGLE, {0, 2}, 2, {2}},
        {"single: one row stays", VALUE_SINGLE, {1}, 1, {1}},
    };
    // For a multi-code entry the exclusive row gives way whichever row was chosen last: {0, 1, 3}
    // with the caret on 3 becomes {0, 1}, and {1, 3} with the caret on 1 becomes {1}. For a
    // single-code entry the caret decides: {0, 2} with the caret on 2 becomes {2}. The record
    // counts as typed even where the selection stays as it was.
    for (const Case& c : cases) {
        w->nCurrentType = c.type;
        dds->nChanged = RECORD_UNCHANGED;
        EXPECT_EQ(choose(c.selected, c.caret), c.want) << c.what;
        EXPECT_EQ(dds->nChanged, RECORD_TYPED) << c.what;
        EXPECT_EQ(w->nBusy, 0) << c.what;
    }
    // In view mode nothing is changed.
    dds->bView = 1;
    w->nCurrentType = VALUE_SINGLE;
    dds->nChanged = RECORD_UNCHANGED;
    EXPECT_EQ(choose({0, 2}, 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(dds->nChanged, RECORD_UNCHANGED);
    DestroyWindow(list);
}

// After a box, the window in front asks for the keyboard again, the window with nothing in front comes to
// the front, and nothing is taken from another window in front or by a window disabled, hidden or minimised.
TEST(DataWindowKeyboard, RetakeAfterABoxOnlyWhereNoOtherWindowIsInFront) {
    // Made-up handle values: the decision is checked from the values passed in, without real
    // windows.
    HWND self = (HWND)(INT_PTR)0x1010, other = (HWND)(INT_PTR)0x2020, desktop = (HWND)(INT_PTR)0x3030;
    // A window that is not usable takes nothing, whatever is in front. For a usable one, itself in
    // front means refocus, nothing or the desktop in front means come to the front, and another
    // window in front is left alone.
    const struct {
        bool usable;
        HWND front;
        KeyboardRetake want;
    } cases[] = {
        {true, self, KeyboardRetake::Refocus},    {true, nullptr, KeyboardRetake::ToFront},
        {true, desktop, KeyboardRetake::ToFront}, {true, other, KeyboardRetake::None},
        {false, self, KeyboardRetake::None},      {false, nullptr, KeyboardRetake::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyboardRetakeFor(c.usable, c.front, self, desktop), c.want) << c.usable << " " << c.front;
}
