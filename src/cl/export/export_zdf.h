// The questionnaire-text and Corvane files.
#pragma once
#include <windows.h>
#include <cstdint>

#include "cl/export/excomm.h"

void WriteQuestionnaireTextCL(HWND owner, EXCOMM* ex);
