/*
 * Declares the protect and unprotect calls in the Windows parameter order, on the stub types from
 * windows.h.
 */
#pragma once

#include "windows.h"

BOOL CryptProtectData(DATA_BLOB *in, LPCWSTR description, DATA_BLOB *entropy, void *reserved, void *prompt,
                      DWORD flags, DATA_BLOB *out);
BOOL CryptUnprotectData(DATA_BLOB *in, LPWSTR *description, DATA_BLOB *entropy, void *reserved, void *prompt,
                        DWORD flags, DATA_BLOB *out);
