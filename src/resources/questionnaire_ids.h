// Resource ids of the questionnaire store.
#pragma once

// REBUILDBOX, the progress box of loads and saves.
#define IDC_REBUILD_OPERATION 124
#define IDC_REBUILD_STAGE 135
