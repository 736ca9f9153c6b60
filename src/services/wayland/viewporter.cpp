// The viewporter protocol's interface tables, as wayland-scanner writes them in C,
// built here as part of this C++ library. The client header comes first: its
// extern declarations give the tables their external, C linkage (on which the
// generated "hidden" visibility is then ignored, which is all it would do).
#include "viewporter-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "viewporter-protocol.c"
}
#pragma GCC diagnostic pop
