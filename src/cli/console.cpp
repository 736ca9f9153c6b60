/*
 * Non-Windows console helpers: arguments are decoded from the local 8-bit encoding, and text is
 * encoded the same way and written straight to stdout or stderr.
 */
#include "cli/console.h"

#include <cstdio>

namespace fc::cli {

QStringList ProgramArguments(int argc, char* argv[]) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

namespace {

void write(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed on every call so each message is out before the program goes on, even when stdout is
    // buffered.
    std::fflush(stream);
}

}  // namespace

void WriteOut(const QString& text) { write(stdout, text); }
void WriteError(const QString& text) { write(stderr, text); }

}  // namespace fc::cli
