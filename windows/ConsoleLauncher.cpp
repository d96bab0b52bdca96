// flashwell.com: the console face of flashwell.exe for cmd, PowerShell and scripts.
//
// flashwell.exe is a GUI program: cmd does not wait for it, and its exit code never reaches
// %ERRORLEVEL%. This small console program sits beside it; since .COM comes before .EXE in
// PATHEXT, `flashwell --autoupdate` starts it, and it starts flashwell.exe from its own folder
// with the same arguments and this console's standard handles, waits, and ends with its exit
// code (-1 stays -1). If flashwell.exe cannot be started it says why and ends with -1.
//
// Ctrl+C and Ctrl+Break in the console, at any moment, reach flashwell.exe as its close button
// would (app/native/InterruptEvents.h), and this program waits on for its verdict. Killed
// itself (a CI's timeout, `taskkill /F`), it takes flashwell.exe with it: the two share a job
// that ends when this program's handle to it closes, so no update streams on unwatched and no
// later start finds "another Flashwell" running.
#include "app/native/InterruptEvents.h"

#include <initializer_list>

namespace
{
    // Windows' own limit for a command line, in UTF-16 units with its terminator.
    constexpr DWORD maxCommandLine = 32768;

    wchar_t program[maxCommandLine];
    wchar_t commandLine[maxCommandLine];

    // The Ctrl keys pressed, and the events that pass them on once flashwell.exe exists; the
    // console's handler runs on a thread of its own.
    volatile LONG pressed[interruptevents::kinds] = {};
    HANDLE volatile interruptEvents[interruptevents::kinds] = {};

    // Writes "flashwell: " and the parts to standard error, one line: UTF-16 to a console,
    // UTF-8 to a file or a pipe.
    void complain (const wchar_t* first, const wchar_t* second = L"", const wchar_t* third = L"", const wchar_t* fourth = L"")
    {
        static wchar_t line[3 * maxCommandLine];
        lstrcpyW (line, L"flashwell: ");
        for (auto part : { first, second, third, fourth })
            if (lstrlenW (line) + lstrlenW (part) + 3 < (int)(sizeof (line) / sizeof (line[0])))
                lstrcatW (line, part);
        lstrcatW (line, L"\r\n");

        const auto handle = GetStdHandle (STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return;

        DWORD mode = 0, written = 0;
        if (GetConsoleMode (handle, &mode))
        {
            WriteConsoleW (handle, line, (DWORD)lstrlenW (line), &written, nullptr);
            return;
        }

        static char bytes[6 * maxCommandLine];
        const auto size = WideCharToMultiByte (CP_UTF8, 0, line, -1, bytes, (int)sizeof (bytes), nullptr, nullptr);
        if (size > 1)
            WriteFile (handle, bytes, (DWORD)(size - 1), &written, nullptr);
    }

    // The system's words for an error, without the line end and the full stop.
    const wchar_t* systemMessage (DWORD error)
    {
        static wchar_t text[512];
        auto length = FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, (DWORD)(sizeof (text) / sizeof (text[0])), nullptr);
        if (length == 0)
            wsprintfW (text, L"error %lu", error);
        while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' || text[length - 1] == L' ' || text[length - 1] == L'.'))
            text[--length] = 0;
        return text;
    }

    // What follows the program's own name on its command line, as it stands: flashwell.exe
    // then splits the arguments exactly as it would have from cmd. The name ends as Windows'
    // own parser ends it: at the closing quote when quoted, else at the first blank or tab.
    const wchar_t* argumentsOf (const wchar_t* line)
    {
        if (*line == L'"')
        {
            ++line;
            while (*line != 0 && *line != L'"')
                ++line;
            if (*line == L'"')
                ++line;
        }
        else
        {
            while (*line != 0 && *line != L' ' && *line != L'\t')
                ++line;
        }
        return line;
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

    void passOn (int kind)
    {
        if (const auto event = interruptEvents[kind])
            SetEvent (event);
    }

    // Ctrl+C or Ctrl+Break in the console does to flashwell.exe what its close button does,
    // and this program keeps waiting for its exit code: it never leaves an update running
    // behind a prompt that says it ended. A key pressed before flashwell.exe runs is kept.
    BOOL WINAPI onConsoleControl (DWORD type)
    {
        // Closing the console or logging off: Windows ends this program, and the job ends
        // flashwell.exe with it.
        if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
            return FALSE;

        const int kind = type == CTRL_C_EVENT ? interruptevents::ctrlC : interruptevents::ctrlBreak;

        InterlockedIncrement (&pressed[kind]);
        passOn (kind);
        return TRUE;
    }

    // A job that ends flashwell.exe when the last handle to it closes: this program's, when it
    // ends in any way. None when the system refuses one; flashwell.exe then runs without it.
    HANDLE jobThatEndsWithUs()
    {
        const auto job = CreateJobObjectW (nullptr, nullptr);

        if (job == nullptr)
            return nullptr;

        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

        if (! SetInformationJobObject (job, JobObjectExtendedLimitInformation, &limits, sizeof (limits)))
        {
            CloseHandle (job);
            return nullptr;
        }

        return job;
    }
}

int main()
{
    // This program's own path, not the current folder's or PATH's: flashwell.exe beside it.
    const auto length = GetModuleFileNameW (nullptr, program, maxCommandLine);
    auto name = program + length;
    while (name > program && name[-1] != L'\\' && name[-1] != L'/')
        --name;
    if (length == 0 || length >= maxCommandLine || name == program || (name - program) + 14 > (int)maxCommandLine)
    {
        complain (L"cannot find its own folder: ", systemMessage (GetLastError()));
        return -1;
    }
    lstrcpyW (name, L"flashwell.exe");

    const auto arguments = argumentsOf (GetCommandLineW());
    if (lstrlenW (program) + lstrlenW (arguments) + 4 > (int)maxCommandLine)
    {
        complain (L"the command line is too long");
        return -1;
    }
    lstrcpyW (commandLine, L"\"");
    lstrcatW (commandLine, program);
    lstrcatW (commandLine, L"\"");
    // A quoted name may be followed at once by the first argument: keep them apart.
    if (*arguments != 0 && *arguments != L' ' && *arguments != L'\t')
        lstrcatW (commandLine, L" ");
    lstrcatW (commandLine, arguments);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable (STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable (STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable (STD_ERROR_HANDLE);

    SetConsoleCtrlHandler (onConsoleControl, TRUE);

    // Made before flashwell.exe, so that it starts in the job; not inheritable, so that only
    // this program holds it open.
    const auto job = jobThatEndsWithUs();

    // Suspended until it is in the job and its Ctrl events exist, which bear its process id.
    PROCESS_INFORMATION process {};
    if (! CreateProcessW (program, commandLine, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &process))
    {
        const auto error = GetLastError();
        complain (L"cannot start ", program, L": ", systemMessage (error));
        return -1;
    }

    if (job != nullptr)
        AssignProcessToJobObject (job, process.hProcess);

    for (int kind = 0; kind < interruptevents::kinds; ++kind)
    {
        wchar_t name[64];
        interruptevents::name (name, process.dwProcessId, kind);
        // A full barrier: a key pressed meanwhile is seen here or by the handler, if not both.
        InterlockedExchangePointer ((PVOID volatile*)&interruptEvents[kind], CreateEventW (nullptr, FALSE, FALSE, name));

        if (pressed[kind] > 0)
            passOn (kind);
    }

    ResumeThread (process.hThread);

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = (DWORD)-1;
    if (! GetExitCodeProcess (process.hProcess, &exitCode))
        exitCode = (DWORD)-1;
    return (int)exitCode;
}
