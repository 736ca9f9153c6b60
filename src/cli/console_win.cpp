#include "cli/console.h"

#include <windows.h>

#include <shellapi.h>

namespace fc::cli {

QStringList ProgramArguments(int argc, char* argv[]) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
        return arguments;
    }
    QStringList arguments;
    arguments.reserve(count);
    for (int i = 0; i < count; ++i) {
        arguments.append(QString::fromWCharArray(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}

namespace {

// The handle for `which` (STD_OUTPUT_HANDLE or STD_ERROR_HANDLE): the one the
// program was given when its output is redirected, otherwise the console of the
// process that started it.
HANDLE outputHandle(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached) return nullptr;
    static const HANDLE console =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

void write(DWORD which, const QString& text) {
    HANDLE handle = outputHandle(which);
    if (handle == nullptr) return;
    DWORD mode = 0;
    DWORD done = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        // A console shows any script through its wide interface.
        const std::wstring wide = text.toStdWString();
        WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &done, nullptr);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    WriteFile(handle, bytes.constData(), DWORD(bytes.size()), &done, nullptr);
}

}  // namespace

void WriteOut(const QString& text) { write(STD_OUTPUT_HANDLE, text); }
void WriteError(const QString& text) { write(STD_ERROR_HANDLE, text); }

}  // namespace fc::cli
