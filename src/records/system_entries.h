// The system-entry table: rows of the entries the program fills itself.
#pragma once
#include <windows.h>
#include <cstdint>

#include "records/session.h"

// Slots of DDS::nSysRow: one per single-slot name, then ten for each numbered name.
enum : int {
    SYS_ZZZSEQ,
    SYS_ZZZUNS,
    SYS_ZZZCNS,
    SYS_ZZZDTS,
    SYS_ZZZTMS,
    SYS_ZZZRAN,
    SYS_ZZZGNS,
    SYS_ZZZGES,
    SYS_ZZZEND,
    SYS_ZZZKSN,
    SYS_ZZZKSC,
    SYS_ZZZVFC,
    SYS_ZZZQWA,
    SYS_ZZZSIT,
    SYS_ZZZQFE,
    SYS_ZZZQCC,
    SYS_ZZZQCP,
    SYS_ZZZQCF,
    SYS_ZZZSST,
    SYS_ZZZSTR,
    SYS_ZZZSTD,
    SYS_ZZZLQN,
    SYS_ZZZADT,
    SYS_ZZZATM,
    SYS_ZZZUSV,
    SYS_ZZZUSM,
    SYS_ZZZUSA,
    SYS_ZZZUNV,
    SYS_ZZZUNM,
    SYS_ZZZUNF,
    SYS_ZZZSTU,
    SYS_ZZZCEI,
    SYS_ZZZPRI,
    SYS_ZZZDEL,
    SYS_ZZZCOM,
    SYS_ZZZDET,
    SYS_SINGLE_COUNT,
    SYS_ZZZSR = SYS_SINGLE_COUNT, // ten slots each, digits 0 to 9
    SYS_ZZZLR = SYS_ZZZSR + 10,
    SYS_ZZZDT = SYS_ZZZLR + 10,
    SYS_ZZZTM = SYS_ZZZDT + 10,
    SYS_ZZZUN = SYS_ZZZTM + 10,
    SYS_ZZZUS = SYS_ZZZUN + 10,
    SYS_SLOT_COUNT = SYS_ZZZUS + 10,
};
static_assert(SYS_SLOT_COUNT <= 128, "system-entry slots fit DDS::nSysRow");

// The names of the single slots, in slot order.
extern const char* const kSystemSlotNames[SYS_SINGLE_COUNT];

int ScanSystemEntries(HWND hwnd, DDS* dds);
int FillSystemEntries(HWND hwnd, DDS* dds);
int64_t TelNumKey(HWND hwnd, DDS* dds, const char* text);
int TelNumsFromRecord(HWND hwnd, DDS* dds);
int64_t TelNumKeyOfEntry(HWND hwnd, DDS* dds, int n);
// Makes a fresh record random value (the ZZZRAN rule) from serial, time and the two name hashes.
uint32_t MakeRecordRandom(int32_t serial, int minute, int second, int millisecond, uint32_t hashLogin,
                          uint32_t hashComputer, uint32_t previous);
// Lets message 470 come again (a new run).
void ResetSystemEntryWarnings();
