#pragma once

class QWidget;

// What assistive technology (screen readers) learns of the layer's own widgets.
// Qt describes its standard controls itself; the label paints its caption and the
// windows are plain widgets, so they are described here, and the edit box and the
// colour picker in their own files; one factory hands out all of them.
namespace fc::ui {

class Label;

// Installs the factory and the update filter (updatefilter.h), once whatever the
// number of calls. Labels become static text named by their caption, loaded
// windows frames named by their title. Called by the widgets themselves.
void installAccessibility();

// The caption of `label` changed: its name follows, and a caption it was told
// with is said aloud. `wasTelling`: the caption before was one it was told with.
// `renamed` false: only the told text changed (an announcement), not the caption.
void captionChanged(Label* label, bool wasTelling, bool renamed = true);

}  // namespace fc::ui
