#pragma once

#include "ui/design/colorvalue.h"

#include <QString>

#include <optional>

namespace fc::settings {

// Values to write into the settings window, named as on the command line. Each
// absent one leaves its control as it is.
struct EntryValues {
    std::optional<QString> minutes;
    std::optional<QString> seconds;
    std::optional<QString> flash;
    std::optional<ui::Color> textColor;
    std::optional<ui::Color> background;
    std::optional<QString> title;
    std::optional<QString> titleSize;
    std::optional<bool> scroll;  // the title mode: scrolling, or still and centred

    bool operator==(const EntryValues&) const = default;
};

}  // namespace fc::settings
