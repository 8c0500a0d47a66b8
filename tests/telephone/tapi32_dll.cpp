// A telephony library for the TAPI tests, loaded in place of the system's as tapi32.dll. Its lines come
// from ZARPO_TAPI_LINES ("data,voice": a data-modem line, then a voice line) and the call's end from
// ZARPO_TAPI_END (busy, noanswer, reject, unavail, unreachable, connect, fail; silent: the request
// is accepted and nothing more comes). The call's events are
// posted from a message-only window on the caller's thread, so they arrive while the caller pumps.
#include <windows.h>
#include <tapi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

LINECALLBACK g_callback = nullptr;
DWORD_PTR g_instance = 0;
std::vector<std::string> g_lines;
HWND g_poster = nullptr;
const UINT kEvent = WM_APP + 1;

struct Event {
    DWORD message;
    DWORD_PTR p1, p2;
};
std::vector<Event> g_events;

LRESULT CALLBACK PosterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kEvent && wParam < g_events.size() && g_callback != nullptr) {
        const Event& e = g_events[wParam];
        g_callback(1, e.message, g_instance, e.p1, e.p2, 0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void Post(DWORD message, DWORD_PTR p1, DWORD_PTR p2) {
    if (g_poster == nullptr) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = PosterProc;
        wc.hInstance = GetModuleHandleA("tapi32.dll");
        wc.lpszClassName = "TestTapiPoster";
        RegisterClassA(&wc);
        g_poster =
            CreateWindowA("TestTapiPoster", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    g_events.push_back({message, p1, p2});
    PostMessageA(g_poster, kEvent, g_events.size() - 1, 0);
}

} // namespace

extern "C" {

LONG WINAPI lineInitializeExA(HLINEAPP* app, HINSTANCE, LINECALLBACK callback, LPCSTR, DWORD* lines,
                              DWORD* version, LINEINITIALIZEEXPARAMS*) {
    g_callback = callback;
    g_lines.clear();
    const char* spec = getenv("ZARPO_TAPI_LINES");
    std::string text = spec ? spec : "";
    size_t at = 0;
    while (at < text.size()) {
        size_t comma = text.find(',', at);
        if (comma == std::string::npos) comma = text.size();
        g_lines.push_back(text.substr(at, comma - at));
        at = comma + 1;
    }
    *app = (HLINEAPP)1;
    *lines = (DWORD)g_lines.size();
    *version = 0x30001;
    return 0;
}

LONG WINAPI lineNegotiateAPIVersion(HLINEAPP, DWORD, DWORD, DWORD high, DWORD* version, LINEEXTENSIONID*) {
    *version = high;
    return 0;
}

LONG WINAPI lineGetDevCapsA(HLINEAPP, DWORD line, DWORD, DWORD, LINEDEVCAPS* caps) {
    if (line >= g_lines.size()) return LINEERR_BADDEVICEID;
    caps->dwMediaModes = g_lines[line] == "voice" ? LINEMEDIAMODE_INTERACTIVEVOICE : LINEMEDIAMODE_DATAMODEM;
    return 0;
}

LONG WINAPI lineOpenA(HLINEAPP, DWORD, HLINE* line, DWORD, DWORD, DWORD_PTR instance, DWORD, DWORD,
                      LINECALLPARAMS*) {
    g_instance = instance;
    *line = (HLINE)7;
    return 0;
}

LONG WINAPI lineMakeCallA(HLINE, HCALL* call, LPCSTR, DWORD, LINECALLPARAMS*) {
    const char* e = getenv("ZARPO_TAPI_END");
    std::string end = e ? e : "";
    *call = (HCALL)9;
    const LONG request = 5;
    if (end == "fail") {
        Post(LINE_REPLY, request, (DWORD_PTR)(LONG)LINEERR_CALLUNAVAIL);
        return request;
    }
    if (end == "refuse") return LINEERR_INVALADDRESS;
    Post(LINE_REPLY, request, 0);
    if (end == "silent") return request;
    Post(LINE_CALLSTATE, LINECALLSTATE_DIALING, 0);
    Post(LINE_CALLSTATE, LINECALLSTATE_RINGBACK, 0);
    if (end == "connect") {
        Post(LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
        return request;
    }
    DWORD mode = end == "busy"       ? LINEDISCONNECTMODE_BUSY
                 : end == "noanswer" ? LINEDISCONNECTMODE_NOANSWER
                 : end == "reject"   ? LINEDISCONNECTMODE_REJECT
                 : end == "unavail"  ? LINEDISCONNECTMODE_UNAVAIL
                                     : LINEDISCONNECTMODE_UNREACHABLE;
    Post(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, mode);
    return request;
}

LONG WINAPI lineDrop(HCALL, LPCSTR, DWORD) {
    const LONG request = 6;
    Post(LINE_REPLY, request, 0);
    Post(LINE_CALLSTATE, LINECALLSTATE_IDLE, 0);
    return request;
}

LONG WINAPI lineDeallocateCall(HCALL) {
    return 0;
}

LONG WINAPI lineClose(HLINE) {
    return 0;
}

LONG WINAPI lineShutdown(HLINEAPP) {
    return 0;
}
}
