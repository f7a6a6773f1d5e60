// Boot-line routines of the platform: the boot-parameter record and its text form.
#pragma once

constexpr int BOOT_DEV_LEN = 40;
constexpr int BOOT_HOST_LEN = 20;
constexpr int BOOT_ADDR_LEN = 30;
constexpr int BOOT_TARGET_ADDR_LEN = 50;
constexpr int BOOT_FILE_LEN = 160;
constexpr int BOOT_USR_LEN = 20;
constexpr int BOOT_PASSWORD_LEN = 20;
constexpr int BOOT_OTHER_LEN = 80;
constexpr int BOOT_LINE_SIZE = 255;

struct BOOT_PARAMS {
    char bootDev[BOOT_DEV_LEN];
    char hostName[BOOT_HOST_LEN];
    char targetName[BOOT_HOST_LEN];
    char ead[BOOT_TARGET_ADDR_LEN];  // e=: target address[:netmask]
    char bad[BOOT_TARGET_ADDR_LEN];  // b=: backplane address[:netmask]
    char had[BOOT_ADDR_LEN];         // h=: host address
    char gad[BOOT_ADDR_LEN];         // g=: gateway
    char bootFile[BOOT_FILE_LEN];
    char startupScript[BOOT_FILE_LEN];  // s=
    char usr[BOOT_USR_LEN];             // u=
    char passwd[BOOT_PASSWORD_LEN];     // pw=
    char other[BOOT_OTHER_LEN];         // o=
    int procNum;
    int unitNum;
    int flags;  // f=
};

// Parses a boot line into `params`; returns a pointer to where parsing stopped (the end of the
// text when the whole line was understood).
const char *bootStringToStruct(const char *bootString, BOOT_PARAMS *params);
// Prints the boot line with a caret under the position where parsing stopped.
void bootParamsErrorPrint(const char *bootString, const char *pError);
