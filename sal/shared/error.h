// Texts of the driver's result codes: 0 and the failure codes -1 to -18, and a last text for
// any other value.
#pragma once

constexpr int SHR_ERRMSG_COUNT = 20;

// Indexed by the negated code for codes -18 to 0, by SHR_ERRMSG_COUNT - 1 otherwise.
extern const char *const _shr_errmsg[SHR_ERRMSG_COUNT];

// The text of code rv, with the indexing above.
inline const char *_shr_errmsg_text(int rv) {
    return (rv <= 0 && rv > -(SHR_ERRMSG_COUNT - 1)) ? _shr_errmsg[-rv]
                                                     : _shr_errmsg[SHR_ERRMSG_COUNT - 1];
}
