/*
 * Mimics the Windows data protection calls with plain, reversible bytes and no secrecy, so that
 * code storing secrets can be tested elsewhere, including the failure on a wrong entropy.
 */
#include "dpapi.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The extra byte keeps the allocation from being zero-sized when the input is empty. The caller
// owns the buffer and releases it with LocalFree().
BOOL give(const std::string &bytes, DATA_BLOB *out)
{
    out->cbData = static_cast<DWORD>(bytes.size());
    out->pbData = static_cast<BYTE *>(std::malloc(bytes.size() + 1));
    std::memcpy(out->pbData, bytes.data(), bytes.size());
    return 1;
}

std::string bytesOf(const DATA_BLOB *blob)
{
    return blob ? std::string(reinterpret_cast<const char *>(blob->pbData), blob->cbData) : std::string();
}

} // namespace

void SecureZeroMemory(void *memory, std::size_t size)
{
    std::memset(memory, 0, size);
}

void *LocalFree(void *memory)
{
    std::free(memory);
    return nullptr;
}

// The blob is the entropy, a separator and the reversed plain text.
BOOL CryptProtectData(DATA_BLOB *in, LPCWSTR, DATA_BLOB *entropy, void *, void *, DWORD, DATA_BLOB *out)
{
    const std::string plain = bytesOf(in);
    return give(bytesOf(entropy) + '|' + std::string(plain.rbegin(), plain.rend()), out);
}

BOOL CryptUnprotectData(DATA_BLOB *in, LPWSTR *, DATA_BLOB *entropy, void *, void *, DWORD, DATA_BLOB *out)
{
    const std::string blob = bytesOf(in);
    const std::string prefix = bytesOf(entropy) + '|';
    // Another entropy fails here and leaves the output untouched. With entropy "k", "abc" is
    // stored as "k|cba".
    if (blob.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string reversed = blob.substr(prefix.size());
    return give(std::string(reversed.rbegin(), reversed.rend()), out);
}
