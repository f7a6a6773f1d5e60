// The power-on self-test bracket and judgement, the extended POST list and the POST code lookups.
#include "diag/core/post.h"

#include "diag/board/cpld.h"
#include "diag/board/eeprom.h"
#include "diag/core/cli.h"
#include "diag/core/manu.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "sal/core/libc.h"
#include "sal/core/time.h"

const char *diagPOSTdesc = nullptr;

const uint8_t POST_Tests[] = {0x3C, 0x3D, 0x3E, 0x73, 0x4C, 0x40, 0x4D, 0xAF, 0x41, 0x42, 0x43,
                              0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x74, 0x2F, 0x30, 0};

namespace {

uint8_t currentCode = POST_NO_CODE;
uint8_t previousCode = POST_NO_CODE;
const char *stepNames[256] = {};
char stepTitle[CLIRECLEN + 16];
const char *postNote = nullptr;

// The console task stays here for good; the other tasks go on.
[[noreturn]] void switchStopped() {
    diagText("\nSwitch Stopped.\n");
    for (;;) sal_sleep(3600);
}

bool isPostCommand(const diagMenuItem *item, void *context) {
    return item->post != DIAG_NO_POST && item->post == *static_cast<const uint8_t *>(context);
}

bool listPostCommand(const diagMenuItem *item, void *) {
    if (item->post != DIAG_NO_POST)
        diagTextf("  (0x%2x) - %s\n", item->post, item->help != nullptr ? item->help : "");
    return false;
}

}  // namespace

void postCodeSet(uint8_t code) {
    postDiagSet(code);
    for (int retry = 0; postDiagGet() != code; ++retry) {
        if (retry == 4) {
            diagText("Warning : Failed to set Diagnostic code !\n");
            return;
        }
        sal_usleep(2);
        postDiagSet(code);
    }
}

uint8_t postCodeGet() {
    return postDiagGet();
}

void postLEDs(int ok, int fault) {
    postLEDSet(ok, fault);
    postCompSet(1);
}

uint8_t extPostCodeGet() {
    uint8_t code = 0;
    if (!diagEEPromRead(vpd_ee, VPD_EXT_POST_CODE, 1, &code)) {
        diagText("Warning : Failed to read Extended POST code\n");
        return 0;
    }
    return code;
}

void extPostCodeSet(uint8_t code) {
    if (!diagEEPromWrite(vpd_ee, VPD_EXT_POST_CODE, 1, &code))
        diagText("Warning : Failed to save Extended POST code\n");
}

void diagPOSTInit() {
    postCodeSet(POST_NO_CODE);
    diagText("\nExecuting Basic POST (");
    if (gPOSTMode && gPOSTFull)
        diagText("then Full POST");
    else if (gPOSTMode)
        diagText("then Extended POST");
    else if (gProdMode && !gDiagMode)
        diagText("after Extended/Full POST");
    else
        diagText("then Production");
    diagText(") ...\n");
}

void diagPOSTStart(uint8_t code, const char *name) {
    currentCode = code;
    if (name == nullptr) name = "";
    if (code == POST_NO_CODE) {
        sal_snprintf(stepTitle, sizeof(stepTitle), "(    ) %s ", name);
    } else {
        previousCode = postCodeGet();
        postCodeSet(code);
        stepNames[code] = name;
        sal_snprintf(stepTitle, sizeof(stepTitle), "(0x%02x) %s ", code, name);
    }
    diagPOSTdesc = stepTitle;
}

void diagPOSTEnd(diagResult result) {
    if (!gDiagMode) diagPutR(stepTitle, result);
    if (currentCode == POST_NO_CODE) return;
    if (result == FAILED) {
        // A non-critical failure gives way to an earlier, lower code.
        if ((currentCode & 0x80) && previousCode < currentCode) postCodeSet(previousCode);
        diagPOSTResult(0);
    } else {
        postCodeSet(previousCode);
    }
}

void diagPOSTResult(int log) {
    uint8_t code = postCodeGet();
    if (code == POST_NO_CODE) {
        if (log) syslogf("No POST errors (0x%02x)", code);
        if (!gPOSTMode) {
            postLEDs(1, 0);
        } else {
            extPostCodeSet(code);
            diagReset(1);
        }
    } else if (!(code & 0x80)) {
        postLEDs(0, 1);
        if (log) syslogf("Critical POST error (0x%02x)", code);
        if (!gEngrMode) switchStopped();
    } else if (log) {
        syslogf("Non-Critical POST error (0x%02x)", code);
        if (!gPOSTMode) {
            postLEDs(1, 1);
        } else {
            extPostCodeSet(code);
            diagReset(1);
        }
    }
}

void diagPOSTDone() {
    postNote = nullptr;
    diagText("\nBasic POST Done.\n");
    if (gPOSTMode) {
        diagText(gPOSTFull ? "\nExecuting Full POST ...\n" : "\nExecuting Extended POST ...\n");
        diagPOST_test();
        diagClear();
        diagText(gPOSTFull ? "\nFull POST Done.\n" : "\nExtended POST Done.\n");
        diagPOSTResult(1);
    } else if (gDiagMode) {
        diagClear();
        diagPOSTResult(1);
        diagText("\nEntering Production Mode ...\n");
    } else if (gProdMode) {
        uint8_t extended = extPostCodeGet();
        if (extended < postCodeGet()) postCodeSet(extended);
        diagPOSTResult(1);
        if (postSkipGet())
            postNote =
                "The External Port (7e) Test did not run during last Extended/Full Diagnostics";
        postSkipSet(0);
        diagText("\nEntering Production Mode After Extended/Full POST ...\n");
    } else {
        diagPOSTResult(1);
        diagText("\nEntering Production Mode ...\n");
    }
}

diagResult diagPOST_test() {
    diagResult overall = DONE;
    for (const uint8_t *code = POST_Tests; *code != 0; ++code) {
        const diagMenuItem *item = diagFindPOST(*code);
        if (item == nullptr) continue;
        diagPOSTStart(*code, item->help);
        char word[CLIRECLEN];
        sal_snprintf(word, sizeof(word), "%s", item->help != nullptr ? item->help : "");
        char *argv[] = {word, nullptr};
        const char *title = diagPOSTdesc != nullptr ? diagPOSTdesc : "item->func(1, argv)";
        diagResult result = diagStep(&overall, title, [&]() { return item->handler(1, argv); });
        diagPOSTEnd(result);
        diagPOSTResult(0);
    }
    diagText("\n");
    diagText("                ********************************\n");
    diagText("                **** SWITCH MUST BE RESET ! ****\n");
    diagText("                ********************************\n");
    diagText("\n");
    return overall;
}

const char *diagPOSTSyslog() {
    return postNote;
}

const diagMenuItem *diagFindPOST(uint8_t code) {
    return diagMenuWalk(isPostCommand, &code);
}

void diagListPOST() {
    diagMenuWalk(listPostCommand, nullptr);
}

diagResult diagPOST_results() {
    diagResult overall = DONE;
    uint8_t code = postCodeGet();
    for (int c = 0; c < 256; ++c) {
        if (stepNames[c] == nullptr) continue;
        char title[CLIRECLEN + 16];
        sal_snprintf(title, sizeof(title), "(0x%02x) - %s", c, stepNames[c]);
        diagStep(&overall, title, [&]() { return c == code ? FAILED : PASSED; });
    }
    if (code == POST_NO_CODE)
        diagText("All POST Tests Passed (0xff).\n");
    else
        diagTextf("POST Error @ %s (0x%02x).\n",
                  stepNames[code] != nullptr ? stepNames[code] : "Unknown", code);
    return code == POST_NO_CODE ? PASSED : FAILED;
}
