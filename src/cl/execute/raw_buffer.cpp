// The raw record buffer that a data file read in fixed lengths needs.
#include "cl/execute/raw_buffer.h"

#include "cl/execute/txcomm.h"
#include "cl/run/csv_readers.h"

// Works out the size as the record length R times the cards per record C, enlarged by a factor
// that the data file's type picks; a type not listed gives 0.
int txRawBufferSize(HWND, char* name) {
    TXCOMM* tx = TxComm();
    const bool fixed = StripFixedLenCL(name) != 0;
    if (!lpads->bFixedRead && !fixed) return 0;
    int32_t R, C = 1;
    if (tx->sh.nRecordMode == RECORD_CARDS) {
        R = lpads->nCardCols >= 10 ? lpads->nCardCols : 80;
        C = 0;
        for (int k = 1; k <= TX_CARD_TYPES; ++k)
            if (tx->cardDecl[k] == 1 || tx->cardDecl[k] == 2) ++C;
        // Cards declared for no type or for every type count as one.
        if (C < 1 || C == TX_CARD_TYPES) C = 1;
    } else {
        R = tx->nHoldSize;
    }
    switch (DataFileType(name)) {
    case 1:
    case 16:
        // Evaluated from the left in integers: R = 81 gives 243 / 2 = 121, then times C.
        return R * 3 / 2 * C;
    case 3:
        return (R + 2) * C;
    case 7:
    case 12:
    case 13:
    case 14:
        return (R + 1) * 2 * C;
    case 2:
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
    case 15:
    case 18:
    case 19:
        return R * 2 * C;
    default:
        return 0;
    }
}
