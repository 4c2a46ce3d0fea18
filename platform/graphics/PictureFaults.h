#pragma once

#include <functional>

namespace tw::platform {

// The picture steps whose bitmap or buffer grows with the picture's size.
enum class PictureStep {
    Scaling,
    Upright,
    EncodePNG,
    EncodeJPEG,
    Drawing,     // the finished bitmap a drawing or a crop hands back
    SourceView,  // cairo's view over the pixels of a picture being drawn
    Slice,       // the copy of a part of a picture, drawn on its own
    Bitmap,      // the surface a drawing paints into
    Context,     // the cairo context over that surface
    WholeFile,   // the buffer a file is read whole into (a picture's file among them)
    Decode,      // the bitmap a picture file is decoded into
};

// Tests: the nth allocation of that step from now (the next one by default) fails as memory
// running out does. Off by default.
void failNextPictureAllocationForTesting(PictureStep step, int nth = 1);

// Whether a test asked this allocation of the step to fail; each step asks before it allocates.
bool pictureAllocationFailsNow(PictureStep step);

// Throws std::bad_alloc when a test asked the step to fail.
void throwIfPictureAllocationFails(PictureStep step);

// Tests: `act` runs once, the next time the step has made its buffer and before it fills it
// (a file cut shorter between the size taken and the bytes read). Off by default.
void actAfterNextPictureAllocationForTesting(PictureStep step, std::function<void()> act);

// Runs what a test armed for the step; each step calls it once its buffer is made.
void runPictureStepHookForTesting(PictureStep step);

}  // namespace tw::platform
