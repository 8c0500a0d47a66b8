// TAPI dialling under this machine's own telephony library, which offers no lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "support/box_host.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/tapi.h"

namespace {

TEST(Tapi, WithoutLinesTheDialSaysSo) {
    DDS* dds = (DDS*)calloc(1, sizeof(DDS));
    strcpy(dds->szTelNum, "0123456789");
    BoxHost host({"O", "O"});
    EXPECT_EQ(TapiCall(nullptr, dds, 1), -1);
    ASSERT_EQ(host.Count(), 2u);
    EXPECT_EQ(host.Text(0), "No lines available\nUnable to make a call.");
    EXPECT_EQ(host.Text(1), "0123456789\nUnable to make a call.");
    EXPECT_EQ(host.Seen()[0].type, (unsigned)(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(TapiCall(nullptr, dds, 9), 0);
    EXPECT_EQ(TapiStateOf().hApp, 0u);
    CallFlowForget(dds);
    free(dds);
}

} // namespace
