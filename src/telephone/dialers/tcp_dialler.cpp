#include "telephone/dialers/tcp_dialler.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ads.h"
#include "common/messages.h"
#include "common/text_convert.h"
#include "questionnaire/project.h"
#include "records/system_entries.h"
#include "telephone/call_state.h"
#include "telephone/dialers.h"
#include "telephone/dialers/dialler_view.h"

namespace {

// Windows Sockets is started once for the process.
bool g_started = false;

// The session's open connection.
SOCKET& SocketOf(DDS* dds) {
    return CallFlowOf(dds)->hTcpSocket;
}

void Box(HWND hwnd, const char* text, const char* title = "Dialler") {
    ShowMessageBox(hwnd, text, title, MB_OK | MB_ICONWARNING);
}

void BoxNumber(HWND hwnd, const char* format, long number, const char* title = "Dialler") {
    char text[128];
    snprintf(text, sizeof text, format, number);
    Box(hwnd, text, title);
}

std::string Login() {
    return lpads != nullptr ? lpads->szLogin : "";
}

int Open(HWND hwnd, DDS* dds, int timeoutSeconds, bool quietWhenKnown);

// Opens, sends one message and closes; the message's result. With quietWhenKnown, a server that
// could not be reached last time and still cannot is not shown again.
int SendOnce(HWND hwnd, DDS* dds, const std::string& text, bool quietWhenKnown = false) {
    if (Open(hwnd, dds, 10, quietWhenKnown) < 0) return -1;
    int rc = DiallerSendText(hwnd, dds, text.c_str());
    DiallerCloseSocket(dds);
    return rc;
}

bool StartsNoCase(const char* text, const char* head) {
    return _strnicmp(text, head, strlen(head)) == 0;
}

void BoxError(HWND hwnd, const char* text, int error) {
    char full[160];
    snprintf(full, sizeof full, "%s\n%d", text, error);
    Box(hwnd, full);
}

void ShowReply(HWND hwnd, const char* reply) {
    std::string text = "[" + std::string(reply) + "]";
    ShowMessageBox(hwnd, text.c_str(), "Dialler message received", MB_OK | MB_ICONWARNING);
}

} // namespace

void DiallerStatus(HWND, DDS* dds, const char* text) {
    DiallerViewStatus(dds, text);
}

int DiallerInit(HWND hwnd, DDS* dds) {
    SocketOf(dds) = INVALID_SOCKET;
    if (g_started) return 0;
    WSADATA data;
    int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        BoxNumber(hwnd, "WSAStartup failed with error: %d\n", rc, "Dialler Start");
        return -1;
    }
    g_started = true;
    return 0;
}

int DiallerOpen(HWND hwnd, DDS* dds, int timeoutSeconds) {
    return Open(hwnd, dds, timeoutSeconds, false);
}

namespace {

int Open(HWND hwnd, DDS* dds, int timeoutSeconds, bool quietWhenKnown) {
    DiallerCloseSocket(dds);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(projset.szDiallerHost, projset.szDiallerPort, &hints, &found);
    if (rc != 0) {
        // Windows Sockets stays up: the next message looks the host up again.
        BoxNumber(hwnd, "getaddrinfo failed with error: %d\n", rc, "Dialler Open");
        return -1;
    }
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            freeaddrinfo(found);
            BoxNumber(hwnd, "socket failed with error: %ld\n", (long)WSAGetLastError());
            return -1;
        }
        if (connect(s, a->ai_addr, (int)a->ai_addrlen) == SOCKET_ERROR) {
            closesocket(s);
            continue;
        }
        SocketOf(dds) = s;
        break;
    }
    freeaddrinfo(found);
    SOCKET connected = SocketOf(dds);
    int32_t& unreachable = CallFlowOf(dds)->bTcpUnreachable;
    if (connected == INVALID_SOCKET) {
        if (quietWhenKnown && unreachable) return -1;
        unreachable = 1;
        // Where it tried, so that the site can check the server and the master file's lines.
        std::string text = std::string("Unable to connect to server!\n\nServer ") + projset.szDiallerHost +
                           ", port " + projset.szDiallerPort;
        Box(hwnd, text.c_str());
        return -1;
    }
    unreachable = 0;
    DWORD ms = (DWORD)timeoutSeconds * 1000;
    setsockopt(connected, SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
    return 0;
}

} // namespace

int DiallerSendText(HWND hwnd, DDS* dds, const char* text) {
    char bytes[2001];
    int n = LocaleStringToUTF8Len(text, bytes, sizeof bytes);
    int len = n < 0 ? 0 : (int)strlen(bytes);
    if (send(SocketOf(dds), bytes, len, 0) == SOCKET_ERROR) {
        BoxNumber(hwnd, "send failed with error: %ld\n", (long)WSAGetLastError());
        DiallerCloseSocket(dds);
        return -1;
    }
    return 0;
}

void DiallerCloseSocket(DDS* dds) {
    SOCKET& open = SocketOf(dds);
    if (open != INVALID_SOCKET) closesocket(open);
    open = INVALID_SOCKET;
}

int DiallerReceive(SOCKET s, char* reply, int size, int* error) {
    char bytes[501];
    int got = 0;
    *error = 0;
    reply[0] = 0;
    for (;;) {
        int n = recv(s, bytes + got, 500 - got, 0);
        if (n == SOCKET_ERROR) {
            int e = WSAGetLastError();
            if (e == WSAETIMEDOUT && got == 0) return 1;
            if (e != WSAETIMEDOUT) {
                *error = e;
                return -1;
            }
            break; // a partial reply: the caller judges it
        }
        if (n == 0) {
            if (got == 0) return 2;
            break;
        }
        got += n;
        bytes[got] = 0;
        // Complete once it ends with a comma that follows a field after the command.
        const char* first = strchr(bytes, ',');
        if (got >= 500 || (bytes[got - 1] == ',' && first != nullptr && first < bytes + got - 1)) break;
    }
    bytes[got] = 0;
    UTF8StringToLocaleLen(bytes, reply, size);
    return 0;
}

int DiallerStart(HWND hwnd, DDS* dds) {
    return SendOnce(hwnd, dds, "Start," + Login() + ",");
}

int DiallerClose(HWND hwnd, DDS* dds) {
    // The operator was told when the server last could not be reached: closing does not tell again.
    return SendOnce(hwnd, dds, "Close," + Login() + ",", true);
}

int DiallerDial(HWND hwnd, DDS* dds, const char* number) {
    if (number == nullptr || number[0] == 0) {
        MessageBeep(MB_ICONHAND);
        return 0;
    }
    char serial[32];
    snprintf(serial, sizeof serial, "%lld", (long long)dds->key.nSerial);
    int rc = SendOnce(hwnd, dds, "Dial," + std::string(number) + "," + Login() + "," + serial + ",");
    dds->nDiallerState = rc == 0 ? 2 : 0;
    DiallerStatus(hwnd, dds, rc == 0 ? "LIVE (DIAL)" : "");
    return rc;
}

int DiallerHangUp(HWND hwnd, DDS* dds, const char* number) {
    int rc = SendOnce(hwnd, dds,
                      "Hangup," + std::string(number ? number : "") + "," + Login() + "," +
                          projset.szStudyName + ",");
    dds->nDiallerState = 0;
    DiallerStatus(hwnd, dds, "");
    return rc;
}

int DiallerReady(HWND hwnd, DDS* dds, char* number, int size) {
    if (size > 0) number[0] = 0;
    int wait = projset.nDiallerWait <= 0 ? 30 : projset.nDiallerWait;
    auto fail = [&]() {
        DiallerCloseSocket(dds);
        dds->nDiallerState = 0;
        DiallerStatus(hwnd, dds, "");
        return -1;
    };
    if (DiallerOpen(hwnd, dds, wait) < 0) return fail();
    dds->nDiallerState = 1;
    DiallerStatus(hwnd, dds, "WAIT");
    if (DiallerSendText(hwnd, dds, ("Ready," + Login() + "," + projset.szStudyName + ",").c_str()) < 0)
        return fail();
    bool lastWait = false;
    char reply[1001];
    for (;;) {
        int error = 0;
        int rc = DiallerReceive(SocketOf(dds), reply, sizeof reply, &error);
        if (rc == 1) {
            if (lastWait) {
                DiallerCloseSocket(dds);
                DiallerHangUp(hwnd, dds, "");
                return -1;
            }
            if (ShowMessageBox(hwnd, "No number from the PDS. Do you want to continue waiting?", "Dialler",
                               MB_YESNO | MB_ICONQUESTION) == IDYES)
                continue;
            DWORD ms = 1000;
            setsockopt(SocketOf(dds), SOL_SOCKET, SO_RCVTIMEO, (const char*)&ms, sizeof ms);
            lastWait = true;
            continue;
        }
        if (rc < 0) {
            BoxError(hwnd, "Unable to get a reply from the PDS", error);
            return fail();
        }
        int len = (int)strlen(reply);
        if (len < 8 || !StartsNoCase(reply, "Called,")) {
            Box(hwnd, "Faulty reply from PDS, expected Called");
            ShowReply(hwnd, reply);
            return fail();
        }
        if (reply[len - 1] != ',') {
            Box(hwnd, "Incomplete reply from PDS");
            return fail();
        }
        if (len >= 24) {
            Box(hwnd, "Telephone number from PDS too many digits");
            return fail();
        }
        std::string got(reply + 7, len - 8);
        while (!got.empty() && got.back() == ' ')
            got.pop_back();
        lstrcpynA(number, got.c_str(), size);
        DiallerCloseSocket(dds);
        dds->nDiallerState = 2;
        DiallerStatus(hwnd, dds, "LIVE (READY)");
        return 0;
    }
}

int DiallerFinished(HWND hwnd, DDS* dds, const char* number, char* text, int size) {
    if (size > 0) text[0] = 0;
    if (DiallerOpen(hwnd, dds, 10) < 0) return -1;
    if (DiallerSendText(hwnd, dds,
                        ("Finished," + std::string(number ? number : "") + "," + Login() + ",").c_str()) < 0)
        return -1;
    if (dds->nSysRow[SYS_ZZZCEI] < 0) {
        DiallerCloseSocket(dds);
        return 0;
    }
    char reply[1001];
    for (;;) {
        int error = 0;
        int rc = DiallerReceive(SocketOf(dds), reply, sizeof reply, &error);
        if (rc == 1) {
            if (ShowMessageBox(hwnd, "No call end info from the dialler. Do you want to continue waiting?",
                               "Dialler", MB_YESNO | MB_ICONQUESTION) == IDYES)
                continue;
            break;
        }
        if (rc < 0 || rc == 2) {
            BoxError(hwnd, "Unable to get a reply from the dialler", error);
            break;
        }
        int len = (int)strlen(reply);
        if (len == 0) continue;
        if (len < 9 || !StartsNoCase(reply, "EndInfo,")) {
            Box(hwnd, "Faulty reply from dialler, expected EndInfo");
            ShowReply(hwnd, reply);
            break;
        }
        if (reply[len - 1] != ',') {
            Box(hwnd, "Incomplete reply from dialler");
            break;
        }
        lstrcpynA(text, reply + 8, size);
        DiallerCloseSocket(dds);
        return (int)strlen(text);
    }
    DiallerCloseSocket(dds);
    return -1;
}
