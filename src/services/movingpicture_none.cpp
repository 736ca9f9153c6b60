// Platforms without a window system that moves pictures by itself: the caller
// draws and moves its picture as any other.
#include "services/movingpicture.h"

namespace fc::services {

std::unique_ptr<MovingPicture> createMovingPicture(QWindow*) { return nullptr; }

}  // namespace fc::services
