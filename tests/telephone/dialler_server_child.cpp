// A dialler server for the TCP dialler tests, on 127.0.0.1 at a free port that it writes to
// <folder>\port.txt. Each connection is read until the command's fields are complete or the client
// closes; the bytes go to <folder>\log.bin, one line each. The reply comes from <folder>\script.txt,
// whose lines are "Command|reply": the first unused line for the command is used. In a reply
// "<pause>" sends what came before it, waits 300 ms and goes on; "<silent>" sends nothing; a reply
// ending "<close>" is sent and the connection closed at once. After any other reply the server reads
// until the client closes.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Line {
    std::string command, reply;
    bool used = false;
};

int FieldsOf(const std::string& command) {
    if (command == "Start" || command == "Close") return 1;
    if (command == "Ready" || command == "Finished") return 2;
    if (command == "Dial" || command == "Hangup") return 3;
    return 1000;
}

void SendAll(SOCKET s, const std::string& bytes) {
    if (!bytes.empty()) send(s, bytes.data(), (int)bytes.size(), 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string folder = argv[1];
    std::vector<Line> script;
    {
        std::ifstream in(folder + "\\script.txt", std::ios::binary);
        std::string text;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            size_t bar = text.find('|');
            if (bar == std::string::npos) continue;
            script.push_back({text.substr(0, bar), text.substr(bar + 1)});
        }
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    if (bind(listener, (sockaddr*)&at, sizeof at) != 0 || listen(listener, 8) != 0) return 4;
    int len = sizeof at;
    getsockname(listener, (sockaddr*)&at, &len);
    {
        std::string part = folder + "\\port.tmp";
        FILE* f = fopen(part.c_str(), "wb");
        if (f == nullptr) return 6;
        fprintf(f, "%d", ntohs(at.sin_port));
        if (fclose(f) != 0) return 6;
        // Whole or not at all: the readers see the file only once it holds the port.
        if (!MoveFileExA(part.c_str(), (folder + "\\port.txt").c_str(), MOVEFILE_REPLACE_EXISTING)) return 6;
    }
    for (;;) {
        SOCKET s = accept(listener, nullptr, nullptr);
        if (s == INVALID_SOCKET) return 5;
        std::string got;
        char buffer[600];
        for (;;) {
            size_t comma = got.find(',');
            if (comma != std::string::npos) {
                int commas = 0;
                for (char c : got)
                    commas += c == ',';
                if (commas >= 1 + FieldsOf(got.substr(0, comma))) break;
            }
            int n = recv(s, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, n);
        }
        {
            FILE* f = fopen((folder + "\\log.bin").c_str(), "ab");
            fwrite(got.data(), 1, got.size(), f);
            fputc('\n', f);
            fclose(f);
        }
        std::string command = got.substr(0, got.find(','));
        bool close = false;
        for (Line& line : script) {
            if (line.used || line.command != command) continue;
            line.used = true;
            std::string reply = line.reply;
            if (reply == "<silent>") break;
            const std::string end = "<close>";
            if (reply.size() >= end.size() &&
                reply.compare(reply.size() - end.size(), end.size(), end) == 0) {
                reply.resize(reply.size() - end.size());
                close = true;
            }
            size_t pause;
            while ((pause = reply.find("<pause>")) != std::string::npos) {
                SendAll(s, reply.substr(0, pause));
                Sleep(300);
                reply = reply.substr(pause + 7);
            }
            SendAll(s, reply);
            break;
        }
        while (!close && recv(s, buffer, sizeof buffer, 0) > 0) {
        }
        closesocket(s);
    }
}
