// flashwell.com: the console face of flashwell.exe for cmd, PowerShell and scripts.
//
// flashwell.exe is a GUI program: cmd does not wait for it, and its exit code never reaches
// %ERRORLEVEL%. This small console program sits beside it; since .COM comes before .EXE in
// PATHEXT, `flashwell --autoupdate` starts it, and it starts flashwell.exe from its own folder
// with the same arguments and this console's standard handles, waits, and ends with its exit
// code (-1 stays -1). If flashwell.exe cannot be started it says why and ends with -1.
#include <windows.h>

#include <string>

namespace
{
    DWORD childProcessId = 0;

    // Writes a line to standard error: UTF-16 to a console, UTF-8 to a file or a pipe.
    void complain (const std::wstring& text)
    {
        const auto line = L"flashwell: " + text + L"\r\n";
        const auto handle = GetStdHandle (STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return;

        DWORD mode = 0, written = 0;
        if (GetConsoleMode (handle, &mode))
        {
            WriteConsoleW (handle, line.data(), (DWORD)line.size(), &written, nullptr);
            return;
        }

        const auto size = WideCharToMultiByte (CP_UTF8, 0, line.data(), (int)line.size(), nullptr, 0, nullptr, nullptr);
        std::string bytes ((size_t)size, '\0');
        WideCharToMultiByte (CP_UTF8, 0, line.data(), (int)line.size(), bytes.data(), size, nullptr, nullptr);
        WriteFile (handle, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    }

    std::wstring systemMessage (DWORD error)
    {
        wchar_t* buffer = nullptr;
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, error, 0, (wchar_t*)&buffer, 0, nullptr);
        std::wstring text = length > 0 ? std::wstring (buffer, length) : L"error " + std::to_wstring (error);
        LocalFree (buffer);
        while (! text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
            text.pop_back();
        return text;
    }

    // The path of this program itself, not of the current folder or of PATH's first match.
    std::wstring ownPath()
    {
        std::wstring path (MAX_PATH, L'\0');
        for (;;)
        {
            const auto length = GetModuleFileNameW (nullptr, path.data(), (DWORD)path.size());
            if (length == 0)
                return {};
            if (length < path.size())
            {
                path.resize (length);
                return path;
            }
            path.resize (path.size() * 2);
        }
    }

    // What follows the program's own name on its command line, as it stands: flashwell.exe
    // then splits the arguments exactly as it would have from cmd. The name ends as Windows'
    // own parser ends it: at the closing quote when quoted, else at the first blank or tab.
    std::wstring argumentsOf (const wchar_t* commandLine)
    {
        auto p = commandLine;
        if (*p == L'"')
        {
            ++p;
            while (*p != 0 && *p != L'"')
                ++p;
            if (*p == L'"')
                ++p;
        }
        else
        {
            while (*p != 0 && *p != L' ' && *p != L'\t')
                ++p;
        }

        std::wstring rest (p);
        if (! rest.empty() && rest.front() != L' ' && rest.front() != L'\t')
            rest.insert (0, L" ");
        return rest;
    }

    // An inheritable copy of one of this program's standard handles, or none.
    HANDLE inheritable (DWORD which)
    {
        const auto handle = GetStdHandle (which);
        HANDLE copy = nullptr;
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE || ! DuplicateHandle (GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            return nullptr;
        return copy;
    }

    BOOL CALLBACK closeWindowOfChild (HWND window, LPARAM)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId (window, &processId);
        if (processId == childProcessId && IsWindowVisible (window))
            PostMessageW (window, WM_CLOSE, 0, 0);
        return TRUE;
    }

    // Ctrl+C or Ctrl+Break in the console does to flashwell.exe what its close button does,
    // and this program keeps waiting for its exit code: it never leaves an update running
    // behind a prompt that says it ended.
    BOOL WINAPI onConsoleControl (DWORD)
    {
        if (childProcessId != 0)
            EnumWindows (closeWindowOfChild, 0);
        return TRUE;
    }
}

int main()
{
    auto program = ownPath();
    const auto slash = program.find_last_of (L"\\/");
    if (program.empty() || slash == std::wstring::npos)
    {
        complain (L"cannot find its own folder: " + systemMessage (GetLastError()));
        return -1;
    }
    program.replace (slash + 1, std::wstring::npos, L"flashwell.exe");

    auto commandLine = L"\"" + program + L"\"" + argumentsOf (GetCommandLineW());

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable (STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable (STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable (STD_ERROR_HANDLE);

    SetConsoleCtrlHandler (onConsoleControl, TRUE);

    PROCESS_INFORMATION process {};
    if (! CreateProcessW (program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        complain (L"cannot start " + program + L": " + systemMessage (GetLastError()));
        return -1;
    }
    childProcessId = process.dwProcessId;

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = (DWORD)-1;
    if (! GetExitCodeProcess (process.hProcess, &exitCode))
        exitCode = (DWORD)-1;
    return (int)exitCode;
}
