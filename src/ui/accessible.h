#pragma once

class QWidget;

// What assistive technology (screen readers) learns of the layer's own widgets.
// Qt describes its standard controls itself; the label paints its caption and the
// windows are plain widgets, so they are described here.
namespace fc::ui {

class Label;

// Labels become static text named by their caption, loaded windows frames named by
// their title. Called by the widgets themselves; safe to call any number of times.
void installAccessibility();

// The caption of `label` changed: a screen reader following it reads the new
// name. `announce` also says it aloud now; `withdraw` ends an earlier announcement.
void captionChanged(Label* label, bool announce, bool withdraw);

}  // namespace fc::ui
