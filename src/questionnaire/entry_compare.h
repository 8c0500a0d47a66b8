// Deep compare and deep copy of working entry records and their detail blocks.
#pragma once
#include <windows.h>

#include "questionnaire/entry_store.h"

// 0 the same, 1 different, -1 after message 121.
int CompareWholeEntry(HWND hwnd, const EDS* a, const EDS* b);
int CompareAllQuestions(HWND hwnd, const EDS* a, const EDS* b);
int CompareAllResponses(HWND hwnd, const EDS* a, const EDS* b);
int CompareQuestionDetails(HWND hwnd, const QDS* a, const QDS* b);
int CompareResponseDetails(HWND hwnd, const RDS* a, const RDS* b);

// 0 done, -1 after message 102 or 121. The target owns every block it gets.
int CopyWholeEntry(HWND hwnd, EDS* target, const EDS* source);
int CopyAllQuestions(HWND hwnd, EDS* target, const EDS* source);
int CopyAllResponses(HWND hwnd, EDS* target, const EDS* source);
int CopyQuestionDetails(HWND hwnd, QDS* target, const QDS* source);
int CopyResponseDetails(HWND hwnd, RDS* target, const RDS* source);
