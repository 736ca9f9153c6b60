#pragma once

#include <QByteArray>
#include <QByteArrayList>

namespace fc::ui {

// Benchmarks turn fast paths off to measure what each one saves:
// FC_FAST_PATHS_OFF=glyphs,coverage,picture,strip,pipe (any of them, comma
// separated). Read once; not an option for users, who never need it.
inline bool fastPathOff(const char* name) {
    static const QByteArrayList off = qgetenv("FC_FAST_PATHS_OFF").split(',');
    return off.contains(QByteArray(name));
}

}  // namespace fc::ui
