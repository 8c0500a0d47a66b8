// The project settings kept by the questionnaire store, filled by the master-file reader.
#pragma once
#include <cstdint>

// Control settings of the master file that are not kept in ADS.
struct PROJSETTINGS {
    char szTitle[501];          // "C Q" questionnaire title
    char szFileF[261];          // "C F" as written
    char szInfoS[151];          // "C I S"
    char szInfoU[601];          // "C I U"
    char szJobNumber[13];       // "C J" bracketed name
    char szJobTitle[501];       // "C J" title
    char szNote[1001];          // "C N" project note
    int32_t bPAM;               // the note holds "(PAM)"
    int32_t nApptFrom, nApptTo; // "C T A": failed-contact outcomes leading to an appointment
    int32_t bRecordBackup;      // "C T B"
    int32_t nDeadFrom, nDeadTo; // "C T D": outcomes that mark the number dead
    int32_t bCallEndInfo;       // "C T E"
    int32_t bHideNumbers;       // "C T H"
    char szEncryptKey[251];     // "C T K"
    int32_t nTimeSpan;          // "C T M" minutes + 1, 0 not set
    int32_t nDiallerWait;       // "C T P" seconds, default 90
    int32_t nDiallerKind;       // "C T S": 2 Trellan link (I), 1 TCP dialler server (N), 0 none
    char szTemplateT[261];      // "C W T" full path
    char szTemplateQ[261];      // "C W Q" full path
    int32_t bNoAddSerial;       // "C X B A"
    char szRecordProgram[1001]; // "C X E A"
    int32_t bNoNotTried;        // "C X B N"
    int32_t bNoPDS;             // "C X B P"
    int32_t bNoSample;          // "C X B S"
    char szTextN[101];          // "C X N"
    char szDiallerPort[51];     // "C X P"
    char szDiallerHost[251];    // "C X Q"
    char szStudyName[101];      // "C X S"
    char szTextT[101];          // "C X T"
    char szReportQ[261];        // "C Y Q"
    char szReportR[261];        // "C Y R"
    char szReportT[261];        // "C Y T"
    char szFootnote[501];       // "S X F"
};

extern PROJSETTINGS projset;
