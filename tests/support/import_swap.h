// Fault injection: a slot of this program's import table swapped for a stand-in (and back).
#pragma once
#include <windows.h>

// The address kernel32 gives for `function`: what this program's import slot of it holds.
inline void* KernelFunction(const char* function) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), function));
}

// Puts `to` in the first slot of this program's import table that holds `from`; `from` when a slot
// was found, else nullptr.
inline void* SwapImport(void* from, void* to) {
    BYTE* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* nt =
        reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
    auto& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); imp->Name; ++imp)
        for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + imp->FirstThunk); thunk->u1.Function;
             ++thunk) {
            void** slot = reinterpret_cast<void**>(&thunk->u1.Function);
            if (*slot != from) continue;
            DWORD old = 0;
            VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
            *slot = to;
            VirtualProtect(slot, sizeof(void*), old, &old);
            return from;
        }
    return nullptr;
}
