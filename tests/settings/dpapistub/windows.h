#pragma once

// Just enough of the Windows data protection interface to run the DPAPI layer on Linux: the
// "encryption" binds the blob to the entropy, so a wrong or vanished entropy shows.

#include <cstddef>

typedef int BOOL;
typedef unsigned long DWORD;
typedef unsigned char BYTE;
typedef const wchar_t *LPCWSTR;
typedef wchar_t *LPWSTR;

struct DATA_BLOB
{
    DWORD cbData;
    BYTE *pbData;
};

#define CRYPTPROTECT_UI_FORBIDDEN 0x1

void SecureZeroMemory(void *memory, std::size_t size);
void *LocalFree(void *memory);
