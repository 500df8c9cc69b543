/*
 * Builds the command text for the current user's Run key and, on Windows, writes it to the
 * registry or removes it.
 */
#include "user/windowsrunkey.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tavlo::user {

const wchar_t WindowsRunKey::KeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t WindowsRunKey::ValueName[] = L"TavloSysTray";

std::wstring WindowsRunKey::quotedCommand(const std::wstring &executablePath)
{
    std::wstring command;
    command.reserve(executablePath.size() + 2);
    command.push_back(L'"');
    // C:/Program Files/a.exe becomes "C:\Program Files\a.exe", and the quotes keep the space from
    // ending the program name.
    for (wchar_t c : executablePath)
        command.push_back(c == L'/' ? L'\\' : c);
    command.push_back(L'"');
    return command;
}

#ifdef _WIN32
bool WindowsRunKey::setValue(const std::wstring &data)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // REG_SZ data is counted in bytes and includes the closing null: 10 characters give (10 + 1) *
    // 2 = 22.
    const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status =
        RegSetValueExW(key, ValueName, 0, REG_SZ, reinterpret_cast<const BYTE *>(data.c_str()), bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool WindowsRunKey::removeValue()
{
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath, 0, KEY_SET_VALUE, &key);
    // Without the key there can be no value, so nothing is left to remove.
    if (opened == ERROR_FILE_NOT_FOUND)
        return true;
    if (opened != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegDeleteValueW(key, ValueName);
    RegCloseKey(key);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}
#endif

} // namespace tavlo::user
