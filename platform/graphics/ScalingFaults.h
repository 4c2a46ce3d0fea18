#pragma once

namespace tw::platform {

// Tests: the next bitmap UIImage::scaledToPixels allocates fails as memory running out does.
void failNextScalingAllocationForTesting();

}  // namespace tw::platform
