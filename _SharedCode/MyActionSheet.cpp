/*
 * Builds a menu of titles, images and buttons on a panel, shows it, and reports the pressed
 * button's index to a delegate. The add calls place items in the order they are made, moving posX_
 * and posY_ along and growing heightOfButtons_, so they belong before showInView or showInPopover,
 * which size the panel from that height. The first slides the panel up over a host view; the
 * second puts the sheet in a navigation controller inside a popover. gLastShown keeps the shown
 * sheet alive until it closes.
 */
#include "_SharedCode/MyActionSheet.h"

#include <algorithm>
#include <cstdio>

#include "_SharedCode/AppServices.h"
#include "_SharedCode/Globals.h"
#include "_SharedCode/Hardware.h"
#include "platform/Localize.h"
#include "platform/Log.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

namespace tw {

using namespace platform;

namespace {

std::shared_ptr<MyActionSheet> gLastShown;  // held until a press or a popover dismissal; main thread

constexpr double kMinimumFontSize = 10;

bool hasLineBreak(const std::string& text) { return text.find('\n') != std::string::npos; }

// The largest size from the font's own down to the minimum at which every line of the text
// fits the width; the minimum when none does.
double fittedFontSize(const std::string& text, const UIFont& font, double width) {
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Sizes are tried one point apart: a 16-point font is measured at 16, 15 and so on to 11, and
    // 10 is returned unmeasured. A width of zero or less fits nothing and so gives 10 as well.
    for (double size = font.pointSize(); size > kMinimumFontSize; size -= 1) {
        UIFont f = font.fontWithSize(size);
        bool fits = width > 0;
        for (const auto& line : lines) fits = fits && TextDrawing::widthOf(line, f) <= width;
        if (fits) return size;
    }
    return kMinimumFontSize;
}

std::shared_ptr<UILabel> titleLabelIn(UIView& panel, Rect frame, const std::string& text,
                                      const std::optional<UIFont>& font, const std::optional<UIColor>& color) {
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(font.value_or(UIFont::boldSystemFontOfSize(20)));
    label->setTextColor(color.value_or(UIColor::whiteColor()));
    label->setBackgroundColor(UIColor::clearColor());
    label->setShadowColor(UIColor::blackColor().colorWithAlphaComponent(0.5));
    label->setShadowOffset({0, -1});
    label->setTextAlignment(NSTextAlignment::Center);
    panel.addSubview(label);
    return label;
}

// The comparison matters when another sheet has been shown since: closing the older one must not
// release the newer.
void forget(const MyActionSheet* sheet) {
    if (gLastShown.get() == sheet) gLastShown.reset();
}

}  // namespace

// The delegate is a raw pointer and is not kept alive by the sheet; the weak token from
// menuLifetime() is stored with it. The panel is made here, before the view loads, so that titles
// can be added to it. Its height of 480 is provisional, as both show methods replace it with
// heightOfButtons_.
MyActionSheet::MyActionSheet(MyActionSheetDelegate* delegate)
    : delegate_(delegate), delegateLifetime_(delegate ? delegate->menuLifetime() : std::weak_ptr<void>()) {
    buttonContainer_ = std::make_shared<UIView>(Rect{0, 0, kPanelWidth, 480});
    buttonContainer_->setBackgroundColor(UIColor::blackColor());
}

MyActionSheet::~MyActionSheet() = default;

std::shared_ptr<MyActionSheet> MyActionSheet::initWithDelegate(MyActionSheetDelegate* delegate) {
    return std::make_shared<MyActionSheet>(delegate);
}

// From system version 7 on, "action-icon2.png" is looked up as "action7-icon2.png" first, and the
// plain name is used when that image does not exist.
UIImagePtr MyActionSheet::imageNamedAction(const std::string& name) {
    if (osVersionIsAtLeast(7.0f))
        if (auto p = name.find("action-"); p != std::string::npos) {
            std::string seven = name;
            seven.replace(p, 7, "action7-");
            if (auto image = UIImage::imageNamed(seven)) return image;
        }
    return UIImage::imageNamed(name);
}

void MyActionSheet::viewDidLoad() {
    // Gives the screen the first label's text as its title, which the navigation bar shows in a
    // popover.
    if (titleLabel_) setTitle(titleLabel_->text());
}

void MyActionSheet::addTitle(const std::string& text, std::optional<UIFont> font, std::optional<UIColor> color) {
    auto label = titleLabelIn(*buttonContainer_, {posX_, posY_ - 10, 280, 24}, text, font, color);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(kMinimumFontSize);
    // Only the first title becomes titleLabel_, the one showInPopover removes; later ones stay on
    // the panel as plain labels.
    if (!titleLabel_) titleLabel_ = label;
    posY_ += 20;
    extraTitleHeight_ += 14;
}

void MyActionSheet::addMultilineTitle(const std::string& text, std::optional<UIFont> font,
                                      std::optional<UIColor> color) {
    double height = TextDrawing::sizeWithFont(text, UIFont::boldSystemFontOfSize(16), {280, 200}).height;
    auto label = titleLabelIn(*buttonContainer_, {posX_, posY_, 280, height}, text, font, color);
    label->setNumberOfLines(10);
    if (!titleLabel_) titleLabel_ = label;
    // A text 57 points high moves posY_ by 77, the gap below included, but adds only 57 to
    // extraTitleHeight_.
    posY_ += height + 20;
    extraTitleHeight_ += static_cast<int>(height);
}

int MyActionSheet::addIconTitle(const std::string& title, UIImagePtr image) {
    UIFont font = UIFont::boldSystemFontOfSize(hasLineBreak(title) ? 14 : 16);
    return addButtonTitle(title, font, UIColor::whiteColor(), imageNamedAction("action-icon2.png"), std::move(image), 1);
}

int MyActionSheet::addDeleteIconTitle(const std::string& title, UIImagePtr image) {
    UIFont font = UIFont::boldSystemFontOfSize(hasLineBreak(title) ? 14 : 16);
    return addButtonTitle(title, font, UIColor::whiteColor(), imageNamedAction("action-red-icon.png"), std::move(image), 1);
}

// Call this after the other buttons. It gives all captions with a line break the smallest size
// fitted so far, so they look alike, and a button added later is not evened out.
int MyActionSheet::addCancel() {
    UIImagePtr background = imageNamedAction("action-cancel3.png");
    if (!background) background = imageNamedAction("action-cancel2.png");
    int index = addButtonTitle(L("Cancel"), UIFont::boldSystemFontOfSize(22), UIColor::whiteColor(), background, nullptr, 0);
    cancelButtonIndex_ = index;
    for (auto& b : buttons_)
        if (hasLineBreak(b->titleForState(UIControlStateNormal)))
            b->titleLabel().setFont(b->titleLabel().font().fontWithSize(smallestFontSize_));
    return index;
}

int MyActionSheet::addButtonTitle(const std::string& title, std::optional<UIFont> font, std::optional<UIColor> color,
                                  UIImagePtr backgroundImage, UIImagePtr foregroundImage, int style) {
    return addButtonTitle(title, std::move(font), true, std::move(color), std::move(backgroundImage), nullptr,
                          std::move(foregroundImage), style);
}

int MyActionSheet::addButtonTitle(const std::string& title, std::optional<UIFont> font, bool fitFont,
                                  std::optional<UIColor> color, UIImagePtr backgroundImage, UIImagePtr selImage,
                                  UIImagePtr foregroundImage, int style) {
    view();  // loads the screen: a title added after the first button never becomes its title

    // A missing background gives a zero-sized button that still takes its index.
    double width = backgroundImage ? backgroundImage->width() : 0;
    double height = backgroundImage ? backgroundImage->height() : 0;
    UIFont measured = font.value_or(UIFont::boldSystemFontOfSize(16));
    double fitted = fittedFontSize(title, measured, width - 12);
    // With fitFont the caption gets the fitted size, in the caller's font or in bold. Without it
    // the caller's font stays as it is, though the fitted size still counts towards
    // smallestFontSize_.
    std::optional<UIFont> chosen = font;
    if (fitFont) chosen = font ? font->fontWithSize(fitted) : UIFont::boldSystemFontOfSize(fitted);
    smallestFontSize_ = std::min(smallestFontSize_, fitted);

    // A negative posX_, left by newline() or addPhoto(), means that posY_ is already at a fresh
    // row, so only x is reset here.
    if (posX_ < 0) {
        posX_ = defaultPosX_;
    } else if (const UIButton* previous = lastButton()) {
        Rect p = previous->frame();
        if (fitButton_) {
            // The button stays in the previous one's row and ends at the given edge: with an edge
            // of 300 and a width of 80 it starts at 220. The request holds for one button.
            posX_ = fitButtonRightAlign_ - width;
            fitButton_ = false;
        } else if (style == 1) {
            // Icons run from left to right, each placed by the width of the one before: after a
            // 60-point icon at 14 the next starts at 88. One that would leave less than 14 points
            // at the panel's right edge starts a new row.
            posX_ += p.width() + 14;
            if (posX_ + width + 14 > kPanelWidth) {
                posX_ = 14;
                posY_ += p.height() + 12;
            }
        } else {
            // Other styles take a row each, 20 points below the previous button.
            posX_ = defaultPosX_;
            posY_ += p.height() + 20;
        }
    }

    auto button = std::make_shared<UIButton>(Rect{posX_, posY_, width, height});
    button->setBackgroundImage(backgroundImage);
    if (selImage) {
        button->setBackgroundImage(selImage, UIControlStateHighlighted);
        button->setBackgroundImage(selImage, UIControlStateSelected);
    }
    button->setTitle(title);
    button->setTitleColor(color.value_or(UIColor::whiteColor()));
    UILabel& caption = button->titleLabel();
    // The fallback sizes count only when fitFont is off and no font was given, since fitting has
    // otherwise chosen a font.
    UIFont buttonFont = chosen.value_or(UIFont::boldSystemFontOfSize(style == 1 ? 16 : 22));
    if (hasLineBreak(title)) {
        caption.setNumberOfLines(5);
        caption.setTextAlignment(NSTextAlignment::Center);
        if (!font) buttonFont = UIFont::boldSystemFontOfSize(12);
    }
    caption.setFont(buttonFont);
    caption.setAdjustsFontSizeToFitWidth(true);
    caption.setMinimumFontSize(kMinimumFontSize);
    button->setTitleEdgeInsets({0, 6, 0, 6});

    if (foregroundImage) {
        if (style == 1) {
            // The icon is centred in an area that is shifted up, 10 points above the button's
            // middle: at y 30 in a button 80 points high. That leaves room for the caption below.
            auto icon = std::make_shared<UIImageView>(Rect{0, -5, width, height - 10});
            icon->setImage(foregroundImage);
            icon->setContentMode(UIViewContentMode::Center);
            button->addSubview(icon);
            double captionHeight = TextDrawing::sizeWithFont(title, buttonFont).height;
            // The inset pushes the caption under the icon. For a height of 80 and a caption of 18
            // it is 80 - (9 + 24) = 47 from version 7 on, and 80 - (18 + 24) = 38 before.
            double top = osVersionIsAtLeast(7.0f) ? height - (captionHeight / 2 + 24) : height - (captionHeight + 24);
            button->setTitleEdgeInsets({top, 6, 2, 6});
        } else {
            button->setImage(foregroundImage);
        }
    }
    // The panel's height follows the lowest item plus a 20-point margin. The maximum is needed
    // because icons of one row may differ in height.
    heightOfButtons_ = std::max(heightOfButtons_, button->frame().maxY() + 20);
    return addToList(button);
}

// The index is the button's place in buttons_ and the number the delegate gets, so the order of
// the add calls is part of a menu's contract with its delegate.
int MyActionSheet::addToList(std::shared_ptr<UIButton> button) {
    int index = static_cast<int>(buttons_.size());
    button->setTag(index);
    // The sheet owns the button, so a strong pointer in the handler would keep both alive for
    // good. The sheet must already be held by a shared_ptr, as initWithDelegate() arranges, or the
    // weak pointer is empty and taps do nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(
        [weak, index](UIControl*) {
            if (auto self = weak.lock()) static_cast<MyActionSheet&>(*self).press(index);
        },
        UIControlEventTouchUpInside);
    buttons_.push_back(button);
    buttonContainer_->addSubview(button);
    return index;
}

void MyActionSheet::fitNextButton(int rightAlign) {
    fitButton_ = true;
    fitButtonRightAlign_ = rightAlign;
}

// Ends the row by moving below the last button; the negative posX_ tells the next addButtonTitle()
// not to move down a second time. With no button yet, it only adds the 20-point gap.
void MyActionSheet::newline() {
    const UIButton* last = lastButton();
    posX_ = -20;
    posY_ += (last ? last->frame().height() : 0) + 20;
}

void MyActionSheet::addCenteredImage(UIImagePtr image) {
    auto view = std::make_shared<UIImageView>(image);
    addCenteredImageView(view);
}

void MyActionSheet::addCenteredImageView(std::shared_ptr<UIImageView> imageView) {
    if (!imageView) return;
    // A view without an image gets an empty frame but still moves posY_ by 20.
    Size size = imageView->image() ? imageView->image()->size() : Size{};
    imageView->setFrame({(kPanelWidth - size.width) / 2, posY_, size.width, size.height});
    buttonContainer_->addSubview(imageView);
    heightOfButtons_ = std::max(heightOfButtons_, imageView->frame().maxY() + 20);
    posY_ += size.height + 20;
}

// Takes four indexes whatever is passed: the returned one for the photo and the next three for the
// actions. Missing parts are hidden rather than left out, so the numbers of later buttons do not
// depend on them.
int MyActionSheet::addPhoto(UIImagePtr photo, UIImagePtr action1, UIImagePtr action2, UIImagePtr action3) {
    view();
    auto frame = std::make_shared<UIView>(Rect{38, posY_ - 2, 54, 54});
    frame->setBackgroundColor(UIColor::whiteColor());
    frame->setHidden(!photo);
    buttonContainer_->addSubview(frame);

    auto photoButton = std::make_shared<UIButton>(Rect{40, posY_, 50, 50});
    photoButton->setImage(photo);
    photoButton->setContentMode(UIViewContentMode::ScaleAspectFill);
    photoButton->setClipsToBounds(true);
    photoButton->setHidden(!photo);
    photoButton->setAccessibilityLabel(L("Photo"));
    int first = addToList(photoButton);

    double x = 120;
    UIImagePtr actions[3] = {action1, action2, action3};
    for (int i = 0; i < 3; ++i) {
        // With all three actions the buttons start at 120, 180 and 240. A missing one gives up its
        // place: without the first, the second starts at 120 and the third at 180.
        if (i == 1 && actions[0]) x = 180;
        if (i == 2 && actions[1]) x += 60;
        Size size = actions[i] ? actions[i]->size() : Size{};
        auto b = std::make_shared<UIButton>(Rect{x, posY_, size.width, size.height});
        b->setImage(actions[i]);
        b->setHidden(!photo || !actions[i]);
        if (actions[i]) b->setAccessibilityLabel(actions[i]->accessibilityLabel());
        addToList(b);
    }
    if (photo) {
        heightOfButtons_ = std::max(heightOfButtons_, photoButton->frame().maxY() + 20);
        posY_ += 50 + 20;
    }
    posX_ = -20;
    return first;
}

Size MyActionSheet::sheetSize(int orientation) const {
    Rect host = showingInView_ ? showingInView_->bounds() : Rect{};
    if (isiPad()) return host.size;
    // The host's bounds may not have turned yet, so the sides are sorted by length: a 320 by 480
    // host gives 480 by 320 in landscape.
    double larger = std::max(host.width(), host.height());
    double smaller = std::min(host.width(), host.height());
    return isLandscape(orientation) ? Size{larger, smaller} : Size{smaller, larger};
}

void MyActionSheet::logFrame() const {
    Rect f = const_cast<MyActionSheet*>(this)->view()->frame();
    char line[160];
    std::snprintf(line, sizeof line, "Frame: %f, %f  x  %f, %f", f.minX(), f.minY(), f.width(), f.height());
    logLine(line);
}

void MyActionSheet::showInView(UIView* host) {
    showInView(host, UIApplication::sharedApplication().statusBarOrientation());
}

void MyActionSheet::showInView(UIView* host, int orientation) {
    if (!host || showing_) return;
    auto self = std::static_pointer_cast<MyActionSheet>(sharedSelf());
    showingInView_ = host->sharedSelf();
    showing_ = true;
    // The global reference lets the caller drop its own pointer while the sheet is on screen.
    gLastShown = self;

    Size size = sheetSize(orientation);
    const UIViewPtr& sheetView = view();
    sheetView->setFrame({0, 0, size.width, size.height});
    sheetView->setBackgroundColor(UIColor::clearColor());
    logFrame();
    host->addSubview(sheetView);

    grayOverBackgroundView_ = std::make_shared<UIView>(Rect{0, 0, size.width, size.height});
    grayOverBackgroundView_->setBackgroundColor(UIColor::blackColor());
    grayOverBackgroundView_->setAlpha(0);
    sheetView->addSubview(grayOverBackgroundView_);
    // The panel starts just below the lower edge, out of sight, and the animation moves it up.
    buttonContainer_->setFrame({(size.width - kPanelWidth) / 2, size.height, kPanelWidth, heightOfButtons_});
    sheetView->addSubview(buttonContainer_);
    auto backdrop = std::make_shared<UIImageView>(Rect{-124, 0, 568, 480});
    backdrop->setImage(imageNamedAction("action-background.png"));
    backdrop->setContentMode(UIViewContentMode::ScaleToFill);
    // Index 0 puts the backdrop behind the buttons, which were added to the panel earlier.
    buttonContainer_->insertSubview(backdrop, 0);

    auto gray = grayOverBackgroundView_;
    auto panel = buttonContainer_;
    UIView::animate(
        heightOfButtons_ / 1400, 0, UIViewAnimationOptionAllowUserInteraction,
        [gray, panel, size] {
            gray->setAlpha(0.66);
            Rect f = panel->frame();
            // A panel 300 points high on a 480-point sheet stops at y 180, its foot on the lower
            // edge. One taller than the sheet is pinned to the top instead.
            double y = f.height() > size.height ? 0 : size.height - f.height();
            panel->setFrame({(size.width - f.width()) / 2, y, f.width(), f.height()});
        },
        [self](bool) {
            // A press may have ended the sheet before this runs, so the host is checked again.
            if (self->showingInView_ && self->isViewLoaded()) self->showingInView_->bringSubviewToFront(self->view().get());
        });
}

std::shared_ptr<UIPopoverController> MyActionSheet::showInPopover() {
    auto self = std::static_pointer_cast<MyActionSheet>(sharedSelf());
    view();
    if (titleLabel_) {
        // The navigation bar shows the title here, so the label goes and everything on the panel
        // moves up into its space.
        for (auto& item : buttonContainer_->subviews()) item->setFrame(item->frame().offsetBy(0, -36));
        if (cancelButtonIndex_ >= 0) heightOfButtons_ -= extraTitleHeight_;
        titleLabel_->removeFromSuperview();
    }
    // A popover closes by a tap outside it, so a trailing Cancel button is not needed.
    if (cancelButtonIndex_ >= 0 && static_cast<int>(buttons_.size()) == cancelButtonIndex_ + 1) {
        // Only a Cancel button in last place is removed, so the other indexes still match their
        // places in buttons_. cancelButtonIndex_ keeps its value, and a tap outside the popover is
        // still reported as Cancel.
        auto cancel = buttons_.back();
        buttons_.pop_back();
        cancel->removeFromSuperview();
        heightOfButtons_ -= cancel->frame().height() + 10;
    }
    buttonContainer_->setFrame({0, 0, kPanelWidth, heightOfButtons_});
    buttonContainer_->setBackgroundColor(UIColor::clearColor());
    view()->setFrame({0, 0, kPanelWidth, heightOfButtons_});
    view()->setBackgroundColor(UIColor::clearColor());
    view()->addSubview(buttonContainer_);

    setContentSizeForViewInPopover(menuContentSize());
    auto nav = std::make_shared<UINavigationController>(self);
    auto popover = std::make_shared<UIPopoverController>(nav);
    popover->setDelegate(this);
    popover->setPopoverContentSize(menuContentSize());
    // The popover holds the sheet through the navigation controller, so the sheet keeps only a
    // weak pointer back. The caller should hold on to the returned one.
    popover_ = popover;
    showing_ = true;
    gLastShown = self;
    return popover;
}

void MyActionSheet::report(int index) {
    MyActionSheetDelegate* told = delegate();
    if (!told) return;
    told->myActionSheetClickedButtonAtIndex(this, index);
    // The first call may have closed the screen, and the delegate with it.
    if ((told = delegate())) told->actionSheetClickedButtonAtIndex(this, index);
}

void MyActionSheet::press(int index) {
    if (!showing_) return;  // a second tap while the sheet closes
    // forget() may drop the last other reference, so this one keeps the sheet alive until the
    // method returns.
    auto self = std::static_pointer_cast<MyActionSheet>(sharedSelf());
    // Cleared before anything closes or is reported, so that a further press or a dismissal
    // callback does not report a second time.
    showing_ = false;
    forget(this);
    if (auto popover = popover_.lock()) {
        popover->dismissPopoverAnimated(true);
    } else if (showingInView_) {
        auto gray = grayOverBackgroundView_;
        auto panel = buttonContainer_;
        double hostHeight = showingInView_->bounds().height();
        UIView::animate(
            heightOfButtons_ / 1400, 0, UIViewAnimationOptionCurveEaseIn,
            [gray, panel, hostHeight] {
                if (gray) gray->setAlpha(0);
                Rect f = panel->frame();
                panel->setFrame({f.minX(), hostHeight, f.width(), f.height()});
            },
            [self](bool) {
                // The views are removed only after the slide, while the delegate is told without
                // waiting for it. The panel is released here, so a sheet shown over a view is not
                // meant to be shown again.
                if (self->grayOverBackgroundView_) self->grayOverBackgroundView_->removeFromSuperview();
                if (self->buttonContainer_) self->buttonContainer_->removeFromSuperview();
                if (self->isViewLoaded()) self->view()->removeFromSuperview();
                self->grayOverBackgroundView_.reset();
                self->buttonContainer_.reset();
                self->showingInView_.reset();
            });
    }
    report(index);
}

void MyActionSheet::clickCancel() { press(cancelButtonIndex_); }

bool MyActionSheet::popoverControllerShouldDismissPopover(UIPopoverController*) {
    if (showing_) {
        // The delegate may let go of the sheet during report(), so it is held here until the state
        // is cleared.
        auto self = sharedSelf();
        report(cancelButtonIndex_);
        showing_ = false;
        forget(this);
    }
    return true;
}

void MyActionSheet::hideActionSheet() {
    // The pointer is moved out first, so the local one keeps the sheet alive while clickCancel()
    // closes it.
    auto last = std::move(gLastShown);
    gLastShown.reset();
    if (last && last->isVisible()) last->clickCancel();
}

void MyActionSheet::rotateToInterfaceOrientation(int orientation) {
    // A sheet in a popover has no host view and needs no layout here. On a tablet a sheet over a
    // view is closed as cancelled instead of being laid out again.
    if (!showing_ || !showingInView_) return;
    if (isiPad()) return clickCancel();
    Size size = sheetSize(orientation);
    view()->setFrame({0, 0, size.width, size.height});
    if (grayOverBackgroundView_) grayOverBackgroundView_->setFrame({0, 0, size.width, size.height});
    logFrame();
    Rect f = buttonContainer_->frame();
    double y = f.height() > size.height ? 0 : size.height - f.height();
    buttonContainer_->setFrame({(size.width - f.width()) / 2, y, f.width(), f.height()});
}

// The window comes first so that the sheet covers the bars around the screen as well; a screen not
// yet in a window falls back to the tab bar controller's view, then to its own.
platform::UIView* menuHostFor(platform::UIViewController& screen) {
    if (platform::UIView* window = screen.view()->window()) return window;
    if (auto* tabs = appServices().tabBarController()) return tabs->view().get();
    return screen.view().get();
}

std::shared_ptr<platform::UIPopoverController> showScreenMenu(const std::shared_ptr<MyActionSheet>& menu,
                                                              platform::UIViewController& screen,
                                                              platform::UIBarButtonItem* from, std::optional<int> row,
                                                              platform::UITableView* table) {
    if (!iPAD) {
        menu->showInView(menuHostFor(screen));
        return nullptr;
    }
    // The popover points at the bar button if there is one, else at the table row, else at a strip
    // 44 points high at the top of the screen. The caller gets null when the menu was shown over a
    // view.
    auto popover = menu->showInPopover();
    if (from) popover->presentFromBarButtonItem(from, platform::UIPopoverArrowDirectionAny, true);
    else if (row && table)
        popover->presentFromRect(table->rectForRowAtIndexPath({0, *row}), table, platform::UIPopoverArrowDirectionAny, true);
    else popover->presentFromRect({0, 0, 320, 44}, screen.view().get(), platform::UIPopoverArrowDirectionAny, true);
    return popover;
}

}  // namespace tw
