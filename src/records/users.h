// The user list "User Numbers.CSV".
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

#include "records/session.h"

int DataGetUserList(HWND hwnd, DDS* dds);
int32_t DataFindUserLogin(HWND hwnd, DDS* dds, const char* login);
int DataGetUserName(HWND hwnd, DDS* dds, int32_t number, char* out, int size);

// Path of "User Numbers.CSV" in the projects folder.
void UserListPath(char* out, int size);
// The valid lines of a user list text, in order.
std::vector<UserItem> ParseUserList(const char* text, int length);
// The line appended for a new user: number, comma, the name as a CSV field, CR LF.
std::string UserListLine(int32_t number, const char* name);
// Appends a new user to the file (boxes on failure); 0 done or given up, -1 not written.
int AppendUserLine(HWND hwnd, const char* path, int32_t number, const char* name);
