/*
 * Parses argv before the application exists, then rebuilds the argument vector that QApplication
 * receives. ReadCommandLine decides whether the program runs. QtArguments is built from its result
 * and keeps the byte storage and the pointer array alive as long as QApplication needs them.
 */
#include "shell/commandline.h"

#include "cli/console.h"

namespace fc::shell {

std::optional<int> ReadCommandLine(int argc, char* argv[], std::optional<cli::Options>& options) {
    if (argc <= 1) return std::nullopt;
    cli::Outcome outcome = cli::ParseArguments(cli::ProgramArguments(argc, argv));
    if (!outcome.out.isEmpty()) cli::WriteOut(outcome.out);
    if (!outcome.error.isEmpty()) {
        cli::WriteError(QStringLiteral("fullscreen-countdown: %1\n").arg(outcome.error));
    }
    if (!outcome.run) return outcome.exitStatus;
    options = std::move(outcome.run);
    return std::nullopt;
}

QtArguments::QtArguments(int argc, char* argv[], const std::optional<cli::Options>& options)
    : argc_(argc), argv_(argv) {
    // Without options the program starts exactly as it did before it had any.
    if (!options) return;
    storage_.emplace_back(argc > 0 ? QByteArray(argv[0]) : QByteArray());
    for (const QString& argument : options->qtArguments) {
        storage_.push_back(argument.toLocal8Bit());
    }
    // Pointers are taken only once storage_ has stopped growing.
    for (QByteArray& argument : storage_) pointers_.push_back(argument.data());
    argc_ = int(pointers_.size());
    // The trailing null follows the argv convention and is not counted in argc_.
    pointers_.push_back(nullptr);
    argv_ = pointers_.data();
}

}  // namespace fc::shell
