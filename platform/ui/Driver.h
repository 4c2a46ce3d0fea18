#pragma once

#include <string>
#include <vector>

#include "platform/ui/ScreenText.h"

namespace tw::platform {

class UIWindow;

// Acts on a window as a person would: by the label a person reads (a button's title, a row's
// text, a tab's name) or by a path ("row 3", "row 1.2", "tab 2", "nav right", "toolbar 2").
// "LABEL #K" names the Kth of several shown with one label (the tablet's two panes). An alert in
// front takes every tap; then a sheet, a popover, a modal screen. Every action runs what became
// ready on the main loop before returning. A window over the application (the lock) covers all
// of that: it alone is shown and acted on. Tests and the console use the same driver.
class Driver {
public:
    explicit Driver(UIWindow* window = nullptr);  // the key window when none is given

    std::string render();

    bool tap(const std::string& target);
    bool type(const std::string& field, const std::string& text);  // a field by placeholder, label or "field N"
    bool typeIntoEditedField(const std::string& text);             // the field being edited, else the first
    bool pressReturn();                                            // the keyboard's return key
    // The keyboard's delete key pressed `count` times in the field being edited; "all" empties it.
    bool pressDelete(const std::string& count);
    // Selects in a text view, in UTF-16 units: "LOCATION[,LENGTH]" in the text view being edited,
    // else the first one; "TEXT = LOCATION[,LENGTH]" in the one by label or "text N".
    bool select(const std::string& what);
    bool answer(const std::string& button);  // the front alert's button, by title or index
    bool choose(const std::string& button);  // the front sheet's button, by title or index
    bool tapOutside();                       // outside the front sheet or popover
    bool back();
    bool selectTab(const std::string& name);
    bool swipe(const std::string& direction);  // on the top screen's view: left, right, up, down
    bool deleteRow(const std::string& row);    // swipe-to-delete
    bool moveRow(const std::string& row, const std::string& to);  // by its reorder control: "row 3" to "row 1"
    // A finger put down, moved in a few steps and lifted: "X1,Y1 X2,Y2" in points of the top
    // screen's view.
    bool drag(const std::string& points);
    // Pinches the top screen's zoomable scroll view to a scale, which it keeps within its limits.
    bool zoom(const std::string& scale);
    // A slider's thumb moved to a value and let go: "LABEL VALUE" or "slider N VALUE".
    bool slide(const std::string& what);
    bool rotate(int orientation);
    bool shake();
    // The picture picker in front: "cancel", a listed picture by name or "row N", or a file on disk.
    bool pick(const std::string& what);
    bool lifecycle(const std::string& event);  // background, foreground, active, resign, terminate, memory
    void advance(double seconds);              // moves the manual clock (or waits on the real one) and runs what fell due
    void settle();

    const std::string& lastError() const { return error_; }

    using Target = SceneTarget;
    // The labels and paths that tap() accepts now, in screen order.
    std::vector<Target> targets();

private:
    UIWindow* window() const;
    bool fail(std::string message);
    // A window over the given one, which then takes every action.
    UIWindow* coveringWindow() const;
    // True (with the error set) when such a window is up: the action is one it does not offer.
    bool refusedByCover();
    // True (with the error set) when an alert is open and the field being edited is behind it.
    bool keyboardBehindAlert();

    UIWindow* window_;
    std::string error_;
};

}  // namespace tw::platform
