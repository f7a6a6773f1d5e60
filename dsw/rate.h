// Storm control, the byte-rate storm meters and the port rate limits: the conversions between a
// size in kbits and the chip's bucket encodings that they and the queue layer share.
#pragma once

#include <cstdint>

// Bucket code 0 to 12 of the byte-rate meters: the first size of the table above the kbits.
int _dsw_kbits_to_bucket_size(uint32_t kbits);
uint32_t _dsw_bucket_size_to_kbits(int bucket_size);
// The Zedovira family's 4-bit codes: the first code 0 to 13 whose size is at least the kbits.
int _dsw_fb_kbits_to_bucketsize(uint32_t kbits);
uint32_t _dsw_fb_bucketsize_to_kbits(int code);
// The 12-bit encodings of the varav chips, linear or exponent and mantissa.
uint32_t _dsw_fb2_kbits_to_bucket_encoding(uint32_t kbits, int linear);
uint32_t _dsw_fb2_bucket_encoding_to_kbits(uint32_t encoding, int linear);
// The refresh count of a rate in kbit/s: units of 64 kbit/s rounded up, at most `max`.
uint32_t _dsw_rate_refresh(uint32_t kbits_sec, uint32_t max);
