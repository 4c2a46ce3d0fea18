#pragma once

namespace tw::platform {

// The picture steps whose bitmap or buffer grows with the picture's size.
enum class PictureStep { Scaling, Upright, EncodePNG, EncodeJPEG, Drawing };

// Tests: the next allocation of that step fails as memory running out does. Off by default.
void failNextPictureAllocationForTesting(PictureStep step);

// Throws std::bad_alloc when a test asked the step to fail; each step calls it before it allocates.
void throwIfPictureAllocationFails(PictureStep step);

}  // namespace tw::platform
