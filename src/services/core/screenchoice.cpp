/*
 * Turns the user's screen choice into indexes into the caller's list. An empty choice is the
 * primary screen, and "all" is every screen with the primary ones first. Otherwise it tries an
 * exact name, then a name ignoring case, then a number from 1. describeScreens() numbers its lines
 * from 1 in the same order, so its numbers are the ones chooseScreens() accepts.
 */
#include "services/core/screenchoice.h"

#include <algorithm>
#include <numeric>

namespace fc::services {
namespace {

int primaryIndex(const std::vector<ScreenInfo>& screens) {
    const auto it =
        std::find_if(screens.begin(), screens.end(), [](const ScreenInfo& s) { return s.primary; });
    // When no screen is flagged primary, the first one stands in.
    return it == screens.end() ? 0 : static_cast<int>(it - screens.begin());
}

std::optional<int> byName(const QString& name, const std::vector<ScreenInfo>& screens,
                          Qt::CaseSensitivity cs) {
    for (std::size_t i = 0; i < screens.size(); ++i) {
        // With duplicate names, the first in platform order wins.
        if (screens[i].name.compare(name, cs) == 0) return static_cast<int>(i);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<int>> chooseScreens(const QString& choice,
                                              const std::vector<ScreenInfo>& screens) {
    // No screens gives nullopt, even for an empty choice.
    if (screens.empty()) return std::nullopt;
    const QString wanted = choice.trimmed();
    if (wanted.isEmpty()) return std::vector<int>{primaryIndex(screens)};
    if (wanted.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
        // The primary one first: it keeps the keys and the screen reader, as without
        // the option.
        std::vector<int> all(screens.size());
        std::iota(all.begin(), all.end(), 0);
        // Stable, so order is kept within each group: with screen 2 the only primary, indexes 0 1
        // 2 become 2 0 1.
        std::stable_partition(all.begin(), all.end(), [&](int i) { return screens[i].primary; });
        return all;
    }
    // A name first: nothing stops a platform from calling a screen "2".
    std::optional<int> found = byName(wanted, screens, Qt::CaseSensitive);
    if (!found) found = byName(wanted, screens, Qt::CaseInsensitive);
    if (!found) {
        bool isNumber = false;
        const int number = wanted.toInt(&isNumber);
        // With three screens, "3" gives index 2; "0" and "4" name nothing.
        if (isNumber && number >= 1 && number <= static_cast<int>(screens.size())) {
            found = number - 1;
        }
    }
    if (!found) return std::nullopt;
    return std::vector<int>{*found};
}

QString describeScreens(const std::vector<ScreenInfo>& screens) {
    const auto signedNumber = [](int v) {
        // A negative value already carries its minus sign; zero and above get a plus: -1280 gives
        // "-1280", 0 gives "+0".
        return v < 0 ? QString::number(v) : QLatin1Char('+') + QString::number(v);
    };
    QString text;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const ScreenInfo& s = screens[i];
        const QRect& g = s.geometry;
        // Pieces joined, not substituted: a name may hold "%1".
        text += QString::number(static_cast<int>(i) + 1) + QStringLiteral("  ") +
                (s.name.isEmpty() ? QStringLiteral("(unnamed)") : s.name) + QStringLiteral("  ") +
                QString::number(g.width()) + QLatin1Char('x') + QString::number(g.height()) +
                signedNumber(g.x()) + signedNumber(g.y()) +
                (s.primary ? QStringLiteral("  (primary)") : QString()) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace fc::services
