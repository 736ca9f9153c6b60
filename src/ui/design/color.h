#pragma once

#include "ui/design/colorvalue.h"

#include <QColor>
#include <QPalette>

namespace fc::ui {

QColor toQColor(Color c);           // kDefaultColor gives the button-face colour
Color fromQColor(const QColor& c);  // alpha is dropped

}  // namespace fc::ui
