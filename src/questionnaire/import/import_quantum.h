// Quantum spec import: axes of a tabulation spec into questions, variables, data-location entries
// and base filters of a new master file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "questionnaire/import/import_area.h"

// Lets the operator choose the Quantum spec file, then imports it (data kind 1 ASCII long record, 2 binary
// cards).
void ImportQuantum(HWND hwnd, const char* masterPath, int dataKind);
// The import of a spec already chosen. Returns 0 when the new master file took the old one's place.
int ImportQuantumFile(HWND hwnd, const char* masterPath, const char* specPath, int dataKind);

// Reading position over the include stack, for reading ahead.
struct QuantumPosition {
    std::vector<int32_t> stack;
    std::vector<int32_t> positions; // per file of the table
};

int QuantumReadStatement(HWND hwnd, ImportArea* area, char* statement, int size, char* next, int nextSize);
int QuantumMatch(const char* text, int* position, const char* word);
int QuantumReadItem(const char* text, int* position, char* buffer, int size);
int QuantumReadLetter(const char* text, int* position, int* index);
int QuantumReadNumber(const char* text, int* position, int* value);
int QuantumReadDecimal(const char* text, int* position, double* value);
void QuantumSavePosition(ImportArea* area, QuantumPosition* save);
void QuantumRestorePosition(ImportArea* area, const QuantumPosition* save);
int QuantumUseColumn(ImportArea* area, int column);
int QuantumCondition(HWND hwnd, ImportArea* area, const char* text, int* column, int* width, int* punch);
int QuantumField(HWND hwnd, ImportArea* area, const char* text);
int QuantumValue(HWND hwnd, ImportArea* area, const char* text);
// Element of an axis: -1 none further, 0 response, 2 net (start or end), 3 base.
int QuantumElement(HWND hwnd, ImportArea* area, int mode, ImportResponse* response);
