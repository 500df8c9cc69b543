#pragma once

#include <string>

namespace tavlo::user {

// The current user's Run key, which Windows reads at logon. Plain Win32 registry calls; the
// data format is kept here so that it can be checked without Windows.
class WindowsRunKey
{
public:
    WindowsRunKey() = delete;

    static const wchar_t KeyPath[];
    static const wchar_t ValueName[];

    // A double quote, the path with every "/" turned into "\", and a double quote.
    static std::wstring quotedCommand(const std::wstring &executablePath);

#ifdef _WIN32
    // Writes (or replaces) the value as a string. False when the key cannot be opened or written.
    static bool setValue(const std::wstring &data);
    // Removes the value; a missing value counts as removed.
    static bool removeValue();
#endif
};

} // namespace tavlo::user
