// [*ASK]: the answer rules of the value box, the command's forms and faults, background runs that
// show nothing, and the several-items answer read back from the box itself. The box driven by real
// X key events is in tests/keying/ppask_*.keys.
#include "pp_fixture.h"

#include "cl/compile/pp/pp_lang.h"
#include "cl/compile/preprocessor.h"
#include "resources/cl_run_ids.h"

namespace {

// Tests asking for values at three levels: the number parser called directly, scripts with the
// command expanded in background modes, and the dialog created and driven by window messages. The
// script tests use Expand, which opens and closes the preprocessor around each script. The dialog
// test uses Read, because the names must stay alive until the marks are read back, and so calls
// PPEnd itself. All fixture tests work on the fixture's run, whose nBackground is set before a
// script is read.
class PPAsk : public PPScript {
  protected:
    PPAsk() { stopErrors = {301, 302, 303, 304}; }
};

// A lone minus is taken as 0, leading blanks pass and trailing ones do not. The value is compared
// only for taken texts.
TEST(PPAskNumber, SignAndDigitsOnly) {
    struct Row {
        const char* text;
        bool taken;
        int32_t value;
    } rows[] = {
        {"5", true, 5},
        {"-12", true, -12},
        {"  7", true, 7},
        {"-", true, 0},
        {"+3", true, 3},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"12a", false, 0},
        {"1 2", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12 ", false, 0},
        {"--1", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Row& r : rows) {
        int32_t v = 0;
        EXPECT_EQ(pplang::AskNumber(r.text, &v), r.taken) << "'" << r.text << "'";
        if (r.taken) {
            EXPECT_EQ(v, r.value) << "'" << r.text << "'";
        }
    }
}

TEST_F(PPAsk, BackgroundRunsShowNothingAndKeepTheValue) {
    for (int mode : {2, 4}) {
        run->nBackground = mode;
        EXPECT_EQ(Expand("[*SET n=5][*ASK n][n]"), "5") << mode;
        EXPECT_EQ(Expand("[*DATA c=red,green][*SET k=2][*ASK k=c][k]"), "2") << mode;
        EXPECT_EQ(Expand("[*DATA c=red,green][*ASK(M) p=c][*DATA p=x][p.1]"), "x") << mode;
    }
}

TEST_F(PPAsk, FaultsInTheCommand) {
    run->nBackground = 2;
    // The list may be computed: 1+2 gives 3, the data set defined just before. A loop's own
    // variable is refused as a target.
    for (auto c : std::vector<std::pair<const char*, const char*>>{
             {"[*SET x=1][*ASK n=x]", "E302"},
             {"[*ASK n=nolist]", "E303"},
             {"[*DATA c=a][*ASK(M) p]", "E304"},
             {"[*DATA c=a][*ASK(Q) p=c]", "E304"},
             {"[*DATA 3=a,b][*ASK n=3][*ASK n=1+2]ok", "ok"},
             {"[*SET n=1][*DO i=1:2][*ASK i][*END i]", "E302"},
         })
        EXPECT_EQ(Expand(c.first), c.second) << c.first;
}

// The several-items box with 120 items all chosen: only the first 100 positions count.
TEST_F(PPAsk, MoreThanAHundredChosenKeepTheFirstHundred) {
    std::string items;
    for (int k = 1; k <= 120; ++k)
        items += (k > 1 ? "," : "") + std::string("i") + std::to_string(k);
    run->nBackground = 2;
    ASSERT_EQ(Read("[*DATA big=" + items + "][*DATA pick=x]"), "");
    pplang::PPLANG* lang = pplang::Lang(run.get());
    // The box is handed only the run, so the mode, list and result must be in place before it is
    // created.
    lang->askMode = 2;
    lang->askList = PPFindName(run.get(), "big", 1);
    lang->askResult = PPFindName(run.get(), "pick", 1);
    HWND box = CreateDialogParamA(run->hResInstance, "CLASKPPBOX", nullptr, DialogPPAsk, (LPARAM)run.get());
    ASSERT_NE(box, nullptr);
    char caption[64] = "";
    GetWindowTextA(box, caption, sizeof caption);
    EXPECT_STREQ(caption, "PP value select");
    char prompt[100] = "";
    GetDlgItemTextA(box, IDDE_CLPPASKTYPE, prompt, sizeof prompt);
    EXPECT_STREQ(prompt, "Please choose one or more items from the list below");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDDE_CLPPASKVALUE)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(box, IDDE_CLPPASKLIST)));
    HWND list = GetDlgItem(box, IDDE_CLPPASKLIST2);
    ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 120);
    // Index -1 selects every item of a multiple-selection list box.
    SendMessageA(list, LB_SETSEL, TRUE, -1);
    ASSERT_EQ(SendMessageA(list, LB_GETSELCOUNT, 0, 0), 120);
    SendMessageA(box, WM_COMMAND, IDOK, 0);
    DestroyWindow(box);
    std::string marks;
    // Each item of the result is one mark, 1 for chosen and 0 for not, so the joined marks show
    // exactly where the cut falls.
    for (int n = 1; n <= 120; ++n) {
        std::string item;
        ASSERT_EQ(pplang::DataSetItem(run.get(), lang->askResult, n, item), 0);
        marks += item;
    }
    EXPECT_EQ(marks, std::string(100, '1') + std::string(20, '0'));
    EXPECT_EQ(pplang::Name(run.get(), lang->askResult)->count, 120);
    PPEnd(run.get());
}

} // namespace
