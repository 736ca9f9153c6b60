#pragma once

#include "ui/layer/layer_impl.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

// The component kinds of the layer: each kind's creation and its own properties'
// reads and writes live together in kinds.cpp, chosen by the kind of settings its
// design holds. Places, sizes, visibility and focus are common to all kinds and
// are the caller's.
namespace fc::ui {

// Makes `c`'s widget (a timer has none) in window `w` from `c.design`. A timer
// ticks only while `windowLive` says its window is open and not waiting to be
// destroyed.
void createKind(OpenWindow& w, OpenComponent& c, const std::function<bool()>& windowLive);

// The kind's own properties: false when the kind has no such property, which the
// caller reports as a failure. `windowPending`: the window waits to be destroyed.
bool readKindNumber(const OpenComponent& c, Prop prop, std::int64_t& out);
bool writeKindNumber(OpenComponent& c, bool windowPending, Prop prop, std::int64_t value);
bool readKindText(const OpenComponent& c, Prop prop, QString& out);
bool writeKindText(OpenComponent& c, Prop prop, const QString& value);

// Moves and resizes the component to `r`, relative to its window.
void placeKind(OpenComponent& c, const QRect& r);

}  // namespace fc::ui
