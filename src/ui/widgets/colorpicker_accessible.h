#pragma once

// What a screen reader learns of the colour picker: a button that opens a popup,
// named by its purpose, whose value is its colour; in the popup a list of named
// colours whose highlighted item has the focus.

#include "ui/design/color.h"

#include <QString>

class QAccessibleInterface;
class QObject;

namespace fc::ui {

class ColorPicker;
class ColorPopup;

// The interface of a picker or its popup; nullptr for any other object.
QAccessibleInterface* colorPickerAccessible(QObject* object);

// A colour as a person names it: the palette's name where it has one ("红色"),
// "透明" for the default colour, else "#RRGGBB".
QString colorName(Color color);

// The picker shows another colour.
void pickerColorChanged(ColorPicker* picker);
// The popup's highlight moved, or the popup opened: the highlighted item has the focus.
void popupHighlightMoved(ColorPopup* popup);
// The popup closed: the focus is back where it was, as a rule on the picker.
void pickerPopupClosed(ColorPicker* picker);

}  // namespace fc::ui
