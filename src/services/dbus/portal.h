#pragma once
// The XDG desktop portal on the session bus, as the backends that ask it name it.
#include <QString>

namespace fc::services::detail::portal {

inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
// What a call's handle is: its Response comes from it, and Close withdraws the call.
inline const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

}  // namespace fc::services::detail::portal
