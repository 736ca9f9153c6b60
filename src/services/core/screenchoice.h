#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Which monitors the display covers, as the user names them on the command line:
// the platform's screen name, a number from 1 in the platform's order, or "all".
// Rules only: the caller hands in the screens it has.
namespace fc::services {

struct ScreenInfo {
    QString name;
    QRect geometry;
    bool primary = false;
};

// Indexes into `screens`, the display's own screen (which carries the keys and
// what a screen reader is told) first. nullopt when `choice` names no screen.
// An empty choice is the primary screen. A name matches exactly or, failing
// that, ignoring case.
std::optional<std::vector<int>> chooseScreens(const QString& choice,
                                              const std::vector<ScreenInfo>& screens);

// One line per screen for the user to choose from: "1  HDMI-1  1920x1080+0+0  (primary)".
QString describeScreens(const std::vector<ScreenInfo>& screens);

}  // namespace fc::services
