// Built with the Windows cross compiler only: the Run key layer compiles and links for Windows.
#include "user/windowsrunkey.h"

int main()
{
    using tavlo::user::WindowsRunKey;
    const std::wstring data = WindowsRunKey::quotedCommand(L"C:/Apps/tray.exe");
    if (data != L"\"C:\\Apps\\tray.exe\"")
        return 1;
    // Referenced, not called: the test machine is not Windows.
    bool (*set)(const std::wstring &) = &WindowsRunKey::setValue;
    bool (*remove)() = &WindowsRunKey::removeValue;
    return set && remove ? 0 : 1;
}
