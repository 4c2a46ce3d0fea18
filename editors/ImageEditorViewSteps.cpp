/*
 * Changes the picture in the image editor by resizing, cropping, captioning and stamping it, shows
 * the forms that ask for the values, saves the result and opens new editors. Resize, crop and
 * stamps go through runHeavyStep: a worker makes the new picture, the main run loop puts it on
 * screen, and the worker then writes it to the working copy. Captions are drawn at once, without a
 * worker, and reach the screen but not the working copy. stepRunning_ keeps the steps and forms
 * from overlapping, while the mutex in step_ guards what the worker and the editor tell each
 * other. The stored settings carry the form values to doSaveImage and doDrawText.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/HeldLocalFiles.h"
#include "_SharedCode/KestrelWrenDrawing.h"
#include "_SharedCode/HelpViewController.h"
#include "_SharedCode/SettingsItem.h"
#include "_SharedCode/SettingsKeys.h"
#include "_SharedCode/SettingsManagerView.h"
#include "editors/EditFileView.h"
#include "editors/ImageEditorView.h"
#include "editors/ImagePictureSteps.h"
#include "editors/WebAddressing.h"
#include "platform/DateFormatter.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/RunLoop.h"
#include "platform/Sandbox.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageCodec.h"

namespace tw {

namespace fs = std::filesystem;
using namespace platform;

namespace {

UserDefaults& settings() { return UserDefaults::standard(); }

// Stored before the work begins, so the settings already tell that a step is under way, and how
// many bytes its picture takes, if the program ends in the middle of it.
void markStepStarted(int64_t bytes) {
    settings().setObject("1", kImgEditEditingNowKey);
    settings().setObject(std::to_string(bytes), kImgEditEditingSizeKey);
    settings().synchronize();
}

// Clears the flag alone; the size of the last step stays in the settings.
void markStepFinished() {
    settings().setObject("0", kImgEditEditingNowKey);
    settings().synchronize();
}

// A missing field counts as 0, which clickResizeToNewSize refuses as a side.
int fieldNumber(const UITextField* field) { return field ? leadingInteger(field->text()) : 0; }

// encoded: false when the picture's PNG could not be made, which for a bitmap on screen means memory ran out.
std::string workingCopyFailure(bool encoded) {
    const std::string text = L("The working copy could not be written. The picture on screen keeps the change.");
    return encoded ? text : pictureMemoryText() + " " + text;
}

}  // namespace

// The heavy step frame

void ImageEditorView::runHeavyStep(PictureWork work, AfterHandOver after, std::string failedMessage) {
    // The worker gets its own hold on this picture, so the source stays alive when the screen
    // takes another one. A call during a running step is dropped, not queued.
    const UIImagePtr current = picture();
    if (!current || stepRunning_ || closed_) return;
    stepRunning_ = true;
    // Set before the outcome is known, so a step that fails also counts as an edit.
    didEditImage_ = true;
    const Rect b = view()->bounds();
    // Puts the spinner in the upper part of the view: with a height of 600, midY is 300 and the
    // centre lies at 99.
    activity_->setCenter({b.midX(), b.midY() * 0.33});
    view()->addSubview(activity_);
    activity_->startAnimating();
    // The console waits for the plain name: the picture is final only when the step has ended.
    theImage_->setAccessibilityLabel("picture (working)");
    {
        // Must come before the worker starts. Otherwise it could find Taken or Dropped left from
        // the step before and go on without waiting for this picture.
        std::lock_guard<std::mutex> lock(step_->mutex);
        step_->handOver = StepLink::HandOver::Waiting;
    }
    // A weak pointer, so a running step does not keep a closed editor alive. The link is shared
    // and outlives the editor, and the path and byte count are copied, so the worker needs no
    // member of the editor.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    auto link = step_;
    const fs::path workingCopy = workingCopy_;
    const int64_t bytes = uncompressedBytes(current->pixelWidth(), current->pixelHeight());
    workers_.start([weak, link, workingCopy, bytes, current, work = std::move(work), after = std::move(after),
                    failedMessage = std::move(failedMessage), hook = stepStartedHook] {
        markStepStarted(bytes);
        if (hook) hook();
        // Null means the step failed. It still goes through the hand-over below, which shows
        // failedMessage and lets the worker finish.
        UIImagePtr result = work(*current);
        // Views are changed on the main run loop, not on the worker. This block decides whether
        // the picture is taken, and the worker waits for its answer.
        RunLoop::main().post([weak, link, result, after, failedMessage] {
            auto self = std::static_pointer_cast<ImageEditorView>(weak.lock());
            bool taken = false;
            {
                std::lock_guard<std::mutex> lock(link->mutex);
                // The lock covers the reading of editorOpen and is released before the views
                // change and the callback runs, so neither happens with the mutex held.
                taken = self && link->editorOpen && result;
            }
            if (taken) {
                // The order matters: the callbacks of resize and crop ask for picture() and its
                // size, so the new image has to be in place first.
                self->heresTheNewImage(result);
                after(*self);
            } else if (self && !self->closed_ && !result) {
                self->showAlert(L("Image Not Changed"), failedMessage);
            }
            {
                // Reached on every path, also when the editor is gone, so the worker is not left
                // waiting. The answer is given after the callback has run, which keeps the file
                // from being written before the screen is up to date.
                std::lock_guard<std::mutex> lock(link->mutex);
                link->handOver = taken ? StepLink::HandOver::Taken : StepLink::HandOver::Dropped;
            }
            link->changed.notify_all();
        });
        bool rewrite = false;
        {
            std::unique_lock<std::mutex> lock(link->mutex);
            // The condition is tested under the lock, so an answer given before the wait began is
            // not missed and a stray wake-up does no harm. A closed editor ends the wait as well,
            // and then nothing is rewritten.
            link->changed.wait(lock, [&] { return link->handOver != StepLink::HandOver::Waiting || !link->editorOpen; });
            rewrite = link->handOver == StepLink::HandOver::Taken && link->editorOpen;
        }
        std::string failure;
        if (rewrite) {
            // Encoded without the lock, since that can take long and the main run loop needs the
            // same mutex. Taken implies a picture, so result is not null here.
            auto png = result->pngData();
            // Held while writing, so a closing editor removes its folder after, not during.
            std::lock_guard<std::mutex> lock(link->mutex);
            // Asked again because the editor may have closed during the encoding. In that case
            // neither the missing PNG nor the unwritten file is an error.
            if (link->editorOpen && (!png || !writeFileAtomically(workingCopy, *png)))
                failure = workingCopyFailure(png.has_value());
        }
        // Comes after the file is written, so the mark covers the rewrite too, and it is also
        // reached when the picture was dropped.
        markStepFinished();
        // The step ends for the editor only here. Until this block runs stepRunning_ stays true,
        // so no other heavy step can start while the working copy is still being written.
        RunLoop::main().post([weak, failure] {
            auto self = std::static_pointer_cast<ImageEditorView>(weak.lock());
            if (!self) return;
            self->doneWorkingOnThread();
            if (!failure.empty() && !self->closed_) self->showAlert(L("Write Error"), failure);
        });
    });
}

// The crop overlay goes too, because its rectangle was drawn for the picture now replaced. The
// overlay object itself is kept for the next crop.
void ImageEditorView::heresTheNewImage(const UIImagePtr& image) {
    theImage_->setImage(image);
    if (theImageOverlay_) theImageOverlay_->removeFromSuperview();
}

// Undoes what runHeavyStep set up before it started the worker, after success and failure alike.
void ImageEditorView::doneWorkingOnThread() {
    stepRunning_ = false;
    theImage_->setAccessibilityLabel("picture");
    activity_->stopAnimating();
    activity_->removeFromSuperview();
}

// Writes the picture on screen to the working copy in the calling thread. With no picture at all
// the message leaves out the memory text, since that fits only a picture that could not be
// encoded.
bool ImageEditorView::resaveImage() {
    const auto& p = picture();
    auto png = p ? p->pngData() : std::nullopt;
    if (png && writeFileAtomically(workingCopy_, *png)) return true;
    showAlert(L("Write Error"), workingCopyFailure(png.has_value() || !p));
    return false;
}

// A working copy that cannot be loaded leaves the picture on screen as it is.
void ImageEditorView::reloadImage() {
    if (auto image = loadPicture(workingCopy_)) theImage_->setImage(image);
}

// Resize

void ImageEditorView::clickResize() {
    if (stepRunning_ || popoverShowing()) return;
    setToolbarResize();
}

// Only fills in the two fields. The picture changes when clickResizeToNewSize reads them.
void ImageEditorView::changedResizeSlider(double value) {
    const auto& p = picture();
    if (!p || !enterResizeWidth_) return;
    const PixelSize size = resizeForSlider(p->pixelWidth(), p->pixelHeight(), value);
    enterResizeWidth_->setText(std::to_string(size.width));
    enterResizeHeight_->setText(std::to_string(size.height));
}

// Judges the inserted text as a whole: "12" passes and "12a" is refused entirely. Deleting passes
// as well, since an empty replacement holds no other character.
bool ImageEditorView::shouldChangeCharacters(UITextField*, std::size_t, std::size_t, const std::string& replacement) {
    return replacement.find_first_not_of("0123456789") == std::string::npos;
}

// Return in the width field moves on to the height and fills it in to keep the picture's
// proportions. If no height can be given for that width, the height is emptied and the size limit
// shown. In the other field Return ends the editing.
bool ImageEditorView::textFieldShouldReturn(UITextField* field) {
    const auto& p = picture();
    if (field == enterResizeWidth_.get() && p) {
        enterResizeHeight_->becomeFirstResponder();
        const auto height = proportionalHeight(fieldNumber(field), p->pixelWidth(), p->pixelHeight());
        enterResizeHeight_->setText(height ? std::to_string(*height) : "");
        if (!height) showAlert(L("Invalid Size"), pictureSizeLimitText());
        return false;
    }
    field->endEditing(true);
    return true;
}

void ImageEditorView::clickResizeToNewSize() {
    if (stepRunning_) return;
    enterResizeWidth_->endEditing(true);
    enterResizeHeight_->endEditing(true);
    const int w = fieldNumber(enterResizeWidth_.get()), h = fieldNumber(enterResizeHeight_.get());
    // A side past the limit is told as that, even beside an empty field.
    const bool pastLimit = w > ImageCodec::kMaxSide || h > ImageCodec::kMaxSide;
    // Examples: 0 by 100 gets this message, while 0 beside a side above kMaxSide falls through to
    // the limit message below.
    if (!pastLimit && (w <= 0 || h <= 0)) {
        showAlert(L("Invalid Size"), L("Enter a width and a height of at least 1 pixel."));
        return;
    }
    // sizeFits is reached only with both sides between 1 and kMaxSide, because the checks before
    // it have caught the rest.
    if (pastLimit || !ImageCodec::sizeFits(w, h)) {
        showAlert(L("Invalid Size"), pictureSizeLimitText());
        return;
    }
    // The numbers are copied into the work, so typing in the fields during the step cannot change
    // its size.
    runHeavyStep([w, h](const UIImage& p) { return resizedPicture(p, w, h); },
                 [](ImageEditorView& e) {
                     e.setToolbarNormal();
                     const Size size = e.picture()->size();
                     // The frame must follow the new picture before the zoom rule is applied, or
                     // it would still have the old size.
                     e.theImage_->setFrame({0, 0, size.width, size.height});
                     e.applyZoomRule();
                     logLine("ContentSize: " + std::to_string(size.width) + "," + std::to_string(size.height));
                     logLine("ZoomScale: " + std::to_string(e.zoomScale()));
                 },
                 pictureMemoryText());
}

// Crop

void ImageEditorView::clickCrop() {
    if (stepRunning_ || popoverShowing()) return;
    setToolbarCropping();
    const Rect b = view()->bounds();
    const Rect area = imageArea();
    // Made once and reused; later crops only give it a new frame.
    if (!theImageOverlay_) {
        theImageOverlay_ = std::make_shared<UIImageView>(area);
        theImageOverlay_->setAccessibilityLabel("crop overlay");
    }
    // The first crop starts with a centred rectangle of 60 percent: a view of 500 by 400 gives
    // 100,80 with 300 by 240. After that the flag keeps the last rectangle, or one given through
    // setClippingRect.
    if (!cropRectMade_) {
        drag_.setRect({0.2 * b.width(), 0.2 * b.height(), 0.6 * b.width(), 0.6 * b.height()});
        cropRectMade_ = true;
    }
    // Takes the picture out of the scroll view and shows it whole in the same frame as the
    // overlay. clickCropNow relies on this when it turns the rectangle into picture pixels.
    // clickCropCancel puts the scrolling view back.
    theImage_->removeFromSuperview();
    if (myScrollView_) myScrollView_->removeFromSuperview();
    myScrollView_.reset();
    theImage_->setFrame(area);
    theImage_->setContentMode(UIViewContentMode::ScaleAspectFit);
    view()->addSubview(theImage_);
    theImageOverlay_->setFrame(area);
    view()->addSubview(theImageOverlay_);
    if (activity_->superview()) view()->bringSubviewToFront(activity_.get());
    updateClippingAreaImage();
}

// May be called before the overlay exists: the flag keeps clickCrop from putting its default in
// place of this rectangle, and the drawing follows then.
void ImageEditorView::setClippingRect(Rect rect) {
    drag_.setRect(rect);
    cropRectMade_ = true;
    if (theImageOverlay_) updateClippingAreaImage();
}

// Draws the rectangle afresh into a new bitmap as large as the overlay, so nothing of its earlier
// position remains.
void ImageEditorView::updateClippingAreaImage() {
    const Rect area = theImageOverlay_->frame();
    auto ctx = GraphicsContext::bitmap(area.size);
    if (!ctx) return;
    const Rect r = drag_.rect();
    // A wide white line under a thin black one leaves a black line with white edges, which shows
    // on dark and light pictures alike.
    ctx->setStrokeColor(UIColor::whiteColor());
    ctx->setLineWidth(3);
    ctx->strokeRect(r);
    ctx->setStrokeColor(UIColor::blackColor());
    ctx->setLineWidth(1);
    ctx->strokeRect(r);
    // One handle for each corner and one for the middle. A point at 100 gets a square from 88 to
    // 113. Without the image file the rectangle appears without handles.
    if (auto handle = UIImage::imageNamed("resize-square.png"))
        for (Point at : {Point{r.minX(), r.minY()}, Point{r.maxX(), r.minY()}, Point{r.minX(), r.maxY()},
                         Point{r.maxX(), r.maxY()}, Point{r.midX(), r.midY()}})
            ctx->drawImage(*handle, Rect{at.x - 12, at.y - 12, 25, 25});
    auto image = ctx->makeImage();
    if (!image) return;  // no memory for the drawing: the last one stays
    char text[96];
    // The label tells the rectangle as text, for example "rect 100,80 300x240".
    std::snprintf(text, sizeof text, "rect %g,%g %gx%g", r.minX(), r.minY(), r.width(), r.height());
    image->setAccessibilityLabel(text);
    theImageOverlay_->setImage(image);
}

void ImageEditorView::touchesBegan(const UITouch& touch) {
    if (!editClippingRect_ || !theImageOverlay_) return;
    // Taken in the overlay's coordinates, the ones drag_ keeps its rectangle in and the drawing
    // uses.
    drag_.touchDown(touch.locationInView(theImageOverlay_.get()));
    updateClippingAreaImage();
}

void ImageEditorView::touchesMoved(const UITouch& touch) {
    if (!editClippingRect_ || !theImageOverlay_) return;
    drag_.touchMove(touch.locationInView(theImageOverlay_.get()), touch.previousLocationInView(theImageOverlay_.get()));
    updateClippingAreaImage();
}

// A touch that ends and one the system cancels both finish the drag, so no drag is left open.
void ImageEditorView::touchesEnded(const UITouch&) { drag_.touchUp(); }
void ImageEditorView::touchesCancelled(const UITouch&) { drag_.touchUp(); }

void ImageEditorView::clickCropNow() {
    const auto& p = picture();
    if (!p || !theImageOverlay_ || stepRunning_) return;
    // The rectangle is in overlay points and the crop needs picture pixels, so both sizes go in.
    // No value comes back when the two do not overlap.
    const auto rect = cropInPicture(drag_.rect(), theImageOverlay_->frame().size, p->pixelWidth(), p->pixelHeight());
    if (!rect) {
        showAlert(L("Nothing to Crop"), L("The rectangle lies outside the picture."));
        return;
    }
    const PixelRect r = *rect;
    // The pixel rectangle is copied, so a drag during the step does not alter it. Crop mode is
    // left only when the new picture has been taken; after a failure the rectangle stays for
    // another try.
    runHeavyStep([r](const UIImage& picture) { return croppedPicture(picture, r); },
                 [](ImageEditorView& e) { e.clickCropCancel(); }, pictureMemoryText());
}

// Serves both to give up cropping and to end a successful crop, so the frame comes from the
// picture now on screen. The scroll view has to be made again because clickCrop dropped it.
void ImageEditorView::clickCropCancel() {
    setToolbarNormal();
    theImage_->removeFromSuperview();
    if (theImageOverlay_) theImageOverlay_->removeFromSuperview();
    const Size size = picture() ? picture()->size() : Size{};
    theImage_->setFrame({0, 0, size.width, size.height});
    theImage_->setContentMode(UIViewContentMode::ScaleToFill);
    makeUIScrollView();
}

// Forms

void ImageEditorView::presentForm(const std::shared_ptr<SettingsManagerView>& form, UIBarButtonItem* from,
                                  double height) {
    // On the iPad the form opens in a popover, elsewhere it is pushed on the navigation stack. The
    // members keep the popover and its controller alive while shown. A height of 0 leaves the
    // popover its own size.
    navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle(L("Back"), UIBarButtonItemStyle::Plain, {}));
    form->isModal = true;
    form->Setting_Label_Width = 100;
    if (iPAD) {
        form->Setting_Row_Width = 480;
        theSettings_ = std::make_shared<UINavigationController>(form);
        popover_ = std::make_shared<UIPopoverController>(theSettings_);
        if (height > 0) popover_->setPopoverContentSize({480, height});
        form->popoverParent = popover_;
        popover_->presentFromBarButtonItem(from, UIPopoverArrowDirectionAny, true);
        return;
    }
    form->isPushedOnNavigation = true;
    if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void ImageEditorView::clickSave() {
    if (popoverShowing() || stepRunning_) return;
    // The form's text field works on this setting, so storing the name first makes it the
    // proposal: "beach.jpg" is offered as "beach". It also replaces the name left from an earlier
    // save.
    settings().setObject(fs::path(originalFilePath_).stem().string(), kImgSaveFileNameKey);
    settings().synchronize();
    settings_ = std::make_shared<SettingsManagerView>("SettingsManagerModalView");
    settings_->titleMsg = iPAD ? L("Save Image") : L("Save");
    settings_->setTitle(settings_->titleMsg);
    settings_->doneBtnTitle = L("Save to \"Saved Files\"");
    settings_->addSection(L("Save To"));
    settings_->addSetting(SettingsItem::settingTextNamed(L("File Name"), kImgSaveFileNameKey));
    settings_->addSetting(SettingsItem::settingListNamed(L("Format"), {L("JPG"), L("PNG")}, true, kImgSaveFormatKey));
    // The editor holds the form, so a strong pointer in the form's callback would make the two
    // keep each other alive.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    settings_->whenDoneTarget([weak](SettingsManagerView*) {
        if (auto self = std::static_pointer_cast<ImageEditorView>(weak.lock())) self->doSaveImage();
    });
    auto it = items_.find("Save");
    presentForm(settings_, it == items_.end() ? nullptr : it->second.get(), 240);
}

// Every check that fails returns before closeEditor, so the edited picture is still there for
// another attempt.
void ImageEditorView::doSaveImage() {
    const int format = settings().integerForKey(kImgSaveFormatKey);
    const auto name = savedImageName(settings().stringForKey(kImgSaveFileNameKey), format);
    if (!name) {
        showAlert(L("Invalid File Name"),
                  L("A file name cannot be empty, \".\" or \"..\", nor contain \"/\". Choose another name."));
        return;
    }
    const auto& p = picture();
    // No picture gives no data without the memory message below; it ends in the general save error
    // instead.
    auto data = !p ? std::nullopt : savesAsPNG(format) ? p->pngData() : p->jpegData(0.975);
    if (p && !data) {
        showAlert(L("Save Failed"), pictureMemoryText() + " " + L("Nothing was saved. The editor stays open."));
        return;
    }
    const fs::path target = Sandbox::savedFiles() / *name;
    // The copy an open editor or a queued upload still reads keeps its bytes.
    if (HeldLocalFiles::isHeld(target)) {
        showAlert(L("Save Failed"), L("\"") + *name + L("\" is open in the editor or waiting to upload. Choose another name."));
        return;
    }
    // The mode is octal: the owner may read and write the file, others may read it.
    if (!data || !writeFileAtomically(target, *data, 0644)) {
        showAlert(L("Save Failed"), L("The picture could not be saved as \"") + *name + L("\". The editor stays open."));
        return;
    }
    closeEditor();
}

// Captions

std::string ImageEditorView::dateText() const {
    // The cases follow the order of the "Show Date" list in clickText: 0 none, 1 date and time, 2
    // date only. An empty text makes the layout leave out the date line.
    if (!imageDate_) return {};
    const auto when = std::chrono::system_clock::from_time_t(*imageDate_);
    switch (settings().integerForKey(kImgEditDateKey)) {
        case 1: return dateOutputFormat ? dateOutputFormat->format(when) : std::string();
        case 2: return dateFormatDateOnly ? dateFormatDateOnly->format(when) : std::string();
        default: return {};
    }
}

void ImageEditorView::clickText() {
    if (popoverShowing() || stepRunning_) return;
    settings_ = std::make_shared<SettingsManagerView>("SettingsManagerModalView");
    settings_->titleMsg = L("Captions");
    settings_->setTitle(L("Captions"));
    settings_->doneBtnTitle = L("Add Caption");
    settings_->addSection(L("Main Caption"));
    settings_->addSetting(SettingsItem::settingTextNamed(L("Caption"), kImgEditCaptionKey));
    // The order of the choices matters: captionLayout takes 1 as the top and other values as the
    // bottom.
    settings_->addSetting(SettingsItem::settingListNamed(L("Location"), {L("Bottom"), L("Top")}, true, kImgEditCaptionLocationKey));
    settings_->addSection(L("Labels (Copyright, Credits, etc.)"));
    settings_->addSetting(SettingsItem::settingTextNamed(L("Line 1"), kImgEditCopyrightKey));
    settings_->addSetting(SettingsItem::settingTextNamed(L("Line 2"), kImgEditCreditKey));
    settings_->addSetting(SettingsItem::settingListNamed(L("Show Date"), {L("None"), L("Date & Time"), L("Date Only")},
                                                         true, kImgEditDateKey));
    // Weak for the same reason as in clickSave.
    std::weak_ptr<UIViewController> weak = sharedSelf();
    settings_->whenDoneTarget([weak](SettingsManagerView*) {
        if (auto self = std::static_pointer_cast<ImageEditorView>(weak.lock())) self->doDrawText();
    });
    auto it = items_.find(L("Captions"));
    presentForm(settings_, it == items_.end() ? nullptr : it->second.get(), 0);
}

void ImageEditorView::doDrawText() {
    if (stepRunning_ || closed_) return;
    const auto& p = picture();
    if (!p) return;
    markStepStarted(uncompressedBytes(p->pixelWidth(), p->pixelHeight()));
    didEditImage_ = true;
    // A later caption replaces the earlier one: it is drawn on the working copy, which only
    // takes the screen's place with it, so a caption that fails leaves the screen as it was.
    UIImagePtr base = p;
    if (alreadyDidCaptions_) {
        bool outOfMemory = false;
        // If the copy cannot be loaded for a reason other than memory, the picture on screen
        // serves as the base.
        if (auto reloaded = loadPicture(workingCopy_, &outOfMemory)) base = reloaded;
        else if (outOfMemory) {
            // Drawn over the picture on screen the new caption would land on the earlier one.
            showAlert(L("Image Not Changed"), pictureMemoryText());
            markStepFinished();
            return;
        }
    }
    alreadyDidCaptions_ = true;
    CaptionTexts texts{settings().stringForKey(kImgEditCaptionKey), settings().integerForKey(kImgEditCaptionLocationKey),
                       settings().stringForKey(kImgEditCopyrightKey), settings().stringForKey(kImgEditCreditKey),
                       dateText()};
    // The working copy is left alone here, because the next caption is to start from it.
    if (auto drawn = captionedPicture(*base, texts)) theImage_->setImage(drawn);
    else showAlert(L("Image Not Changed"), pictureMemoryText());
    markStepFinished();
}

// Logo and watermark

void ImageEditorView::clickWatermark() {
    if (popoverShowing() || stepRunning_) return;
    const fs::path logo = Sandbox::savedFiles() / "my-logo.png";
    const fs::path watermark = Sandbox::savedFiles() / "my-watermark.png";
    std::error_code ec;
    // One of the two files is enough. With the error code a failing lookup counts as not there
    // instead of throwing. If neither exists, the help page is shown in place of a step.
    if (fs::exists(logo, ec) || fs::exists(watermark, ec)) {
        runHeavyStep(
            [logo, watermark](const UIImage& picture) -> UIImagePtr {
                // A stamp file missing, unreadable or not a picture is left out; one that does
                // not fit in memory ends the step, so the picture is never saved without it.
                bool logoOutOfMemory = false, watermarkOutOfMemory = false;
                const UIImagePtr l = loadPicture(logo, &logoOutOfMemory);
                // Null sends the step down runHeavyStep's failure path, which leaves the screen
                // unchanged and shows the memory text.
                if (logoOutOfMemory) return nullptr;
                const UIImagePtr w = loadPicture(watermark, &watermarkOutOfMemory);
                if (watermarkOutOfMemory) return nullptr;
                return stampedPicture(picture, l.get(), w.get());
            },
            [](ImageEditorView&) {}, pictureMemoryText());
        return;
    }
    const std::string url = "http://" + webServiceSetting(kWebHelpHostKey, kProductWebSiteHost) +
                            "/help-watermarks.php?app=tidewater&ver=321";
    auto help = HelpViewController::initWithURL("HelpView", L("Watermark Help"), url);
    help_ = help;
    if (iPAD) {
        popover_ = std::make_shared<UIPopoverController>(help);
        popover_->setPopoverContentSize({320, 480});
        popover_->setPassthroughViews({});
        help->popoverParent = popover_;
        auto it = items_.find(L("Watermark"));
        popover_->presentFromBarButtonItem(it == items_.end() ? nullptr : it->second.get(), UIPopoverArrowDirectionAny,
                                           true);
        return;
    }
    navigationItem().setBackBarButtonItem(UIBarButtonItem::withTitle(L("Back"), UIBarButtonItemStyle::Plain, {}));
    if (auto* nav = navigationController()) nav->pushViewController(help, true);
}

// The hook the Saved Files and photo screens open the editor through.

std::shared_ptr<UIViewController> EditorFileViewerServices::makeImageEditorView(const std::string& path,
                                                                                const std::string& date) {
    std::optional<std::time_t> when;
    // The date arrives as seconds in decimal text. An empty one leaves the value unset, and
    // captions then carry no date.
    if (!date.empty()) when = static_cast<std::time_t>(std::atoll(date.c_str()));
    std::string failure;
    std::shared_ptr<ImageEditorView> editor;
    bool outOfMemory = false;
    // Three causes of failure are kept apart: make gives its own reason, and a picture that did
    // not load is told as lack of memory or as an unsuitable file.
    if (auto picture = ImageEditorView::loadPicture(path, &outOfMemory))
        editor = ImageEditorView::make(picture, path, when, &failure);
    else if (outOfMemory) failure = pictureMemoryText();
    else failure = L("This picture is not in a format Tidewater can edit, or it is too large to open.");
    if (!editor) {
        // Static, so the alert outlives this call; the next failure replaces it.
        static std::shared_ptr<UIAlertView> alert;
        alert = UIAlertView::make(L("Cannot Open This Picture"), failure, L("OK"));
        alert->show();
    }
    // Null after a failure, which the user has already been told about, so the caller has to check
    // before showing the editor.
    return editor;
}

}  // namespace tw
