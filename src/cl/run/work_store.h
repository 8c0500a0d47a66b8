// Paged work-file store of the CL engine: numbered work units addressed by 1-based byte positions,
// 64 cached pages of 4,096 bytes with least-recently-used replacement and write-back.
// Every operation returns 0 or -1; readers and writers give the position after the last byte
// handled through next (may be null).
#pragma once
#include <windows.h>
#include <cstdint>

#include "common/ads.h"

// Unit modes.
enum : int32_t {
    FL_READ = 1,
    FL_CREATE = 2,
    FL_OPEN_OR_CREATE = 3,
    FL_TEMPORARY = 13,
    FL_ATTACH_READ = 21,
    FL_ATTACH_WRITE = 22,
};

// Slot states.
enum : int32_t {
    FL_SLOT_FREE = 0,
    FL_SLOT_LOADED = 1,
    FL_SLOT_ZERO = 2,
    FL_SLOT_CHANGED = 3,
};

int FLOPEN(ADS* ads, int unit, const char* name, int length, int mode);
int flattach(ADS* ads, int unit, const char* name, HANDLE file, int mode);
int flclose(ADS* ads, int unit);

int flgetc(ADS* ads, int unit, int32_t position, uint8_t* value, int32_t* next);
int flgetw(ADS* ads, int unit, int32_t position, int16_t* value, int32_t* next);
int flgetl(ADS* ads, int unit, int32_t position, int32_t* value, int32_t* next);
int flgetchars(ADS* ads, int unit, int32_t position, void* buffer, int32_t length, int32_t* next);
int flgetwords(ADS* ads, int unit, int32_t position, int16_t* words, int32_t count, int32_t* next);
int flgetlongs(ADS* ads, int unit, int32_t position, int32_t* values, int32_t count, int32_t* next);
int flgetline(ADS* ads, int unit, int32_t position, char* buffer, int32_t size, int32_t* next);
int flgetnum(ADS* ads, int unit, int32_t position, int32_t width, int32_t* value, int32_t* next);

int flputc(ADS* ads, int unit, int32_t position, uint8_t value, int32_t* next);
int flputw(ADS* ads, int unit, int32_t position, int16_t value, int32_t* next);
int flputl(ADS* ads, int unit, int32_t position, int32_t value, int32_t* next);
int flputchars(ADS* ads, int unit, int32_t position, const void* buffer, int32_t length, int32_t* next);
int flputwords(ADS* ads, int unit, int32_t position, const int16_t* words, int32_t count, int32_t* next);
int flputlongs(ADS* ads, int unit, int32_t position, const int32_t* values, int32_t count, int32_t* next);
int flzerowords(ADS* ads, int unit, int32_t position, int32_t count, int32_t* next);
int flputline(ADS* ads, int unit, int32_t position, const char* buffer, int32_t length, int32_t* next);
int flputcrlf(ADS* ads, int unit, int32_t position, int32_t* next);
int flputnum(ADS* ads, int unit, int32_t position, int32_t width, int32_t value, int32_t* next);
