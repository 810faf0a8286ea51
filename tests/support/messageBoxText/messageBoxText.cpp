// A Windows program for the Wine tests: prints the text of the message box with the given
// title, as UTF-8 on standard output, and exits 0; exits 1 when there is no such box. A message
// box is a dialog whose text is a static control with the identifier 0xFFFF.
#include <cstdio>
#include <string>
#include <windows.h>

int main(int argumentCount, char** arguments)
{
    if (argumentCount != 2)
        return 2;
    const HWND box = FindWindowA("#32770", arguments[1]);
    if (box == nullptr)
        return 1;
    wchar_t text[4096] = {};
    GetDlgItemTextW(box, 0xFFFF, text, sizeof text / sizeof text[0]);
    std::string utf8(4 * sizeof text / sizeof text[0], '\0');
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), int(utf8.size()), nullptr, nullptr);
    std::fwrite(utf8.data(), 1, length > 0 ? std::size_t(length - 1) : 0, stdout);
    return 0;
}
