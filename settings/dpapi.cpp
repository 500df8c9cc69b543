#include "dpapi.h"

// <dpapi.h> needs the definitions of <windows.h> first.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

namespace tavlo::settings::dpapi {

namespace {

// An application-specific entropy keeps other programs of the same user from decrypting the
// values by accident; it is not a secret.
const char Entropy[] = "Oakline Tavlo token";

DATA_BLOB blobOf(const std::string &bytes)
{
    DATA_BLOB blob;
    blob.cbData = static_cast<DWORD>(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()));
    return blob;
}

bool run(bool encrypt, const std::string &in, std::string &out)
{
    DATA_BLOB input = blobOf(in);
    // Kept in a named string: a temporary would be gone before the call reads the blob.
    const std::string entropyBytes(Entropy);
    DATA_BLOB entropy = blobOf(entropyBytes);
    DATA_BLOB output = {0, nullptr};
    const BOOL ok = encrypt ? CryptProtectData(&input, L"Tavlo", &entropy, nullptr, nullptr,
                                               CRYPTPROTECT_UI_FORBIDDEN, &output)
                            : CryptUnprotectData(&input, nullptr, &entropy, nullptr, nullptr,
                                                 CRYPTPROTECT_UI_FORBIDDEN, &output);
    if (!ok)
        return false;
    out.assign(reinterpret_cast<const char *>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return true;
}

} // namespace

bool protect(const std::string &plain, std::string &blob)
{
    return run(true, plain, blob);
}

bool unprotect(const std::string &blob, std::string &plain)
{
    return run(false, blob, plain);
}

} // namespace tavlo::settings::dpapi
