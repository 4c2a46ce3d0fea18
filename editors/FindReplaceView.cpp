/*
 * Builds the find and replace form in code and passes its commands to theEditFileView, which does
 * the searching and replacing. Each command hands over this view itself. The find commands do
 * nothing while the search field is empty, and a replacement with nothing first goes through an
 * alert whose answer comes back to clickedButtonAtIndex().
 */
#include "editors/FindReplaceView.h"

#include "_SharedCode/Globals.h"
#include "_SharedCode/KestrelWrenColor.h"
#include "editors/EditFileView.h"
#include "platform/Localize.h"
#include "platform/ui/UILabel.h"

namespace tw {

using namespace platform;

void FindReplaceView::viewDidLoad() {
    setTitle(L("Find"));
    // Adapts a callback without arguments to the button's handler, which receives the button. run
    // is captured by value because the handler is called long after this lambda's arguments are
    // gone.
    auto bordered = [](const std::string& title, std::function<void()> run) {
        return UIBarButtonItem::withTitle(title, UIBarButtonItemStyle::Bordered, [run](UIBarButtonItem*) { run(); });
    };
    view()->setBackgroundColor(myBackgroundColor());
    topToolbar = std::make_shared<UIToolbar>(Rect{0, 0, kContentSize.width, 44});
    if (iPAD) {
        // In a popover a tap outside closes it: no Cancel; the bar stretches with the popover.
        topToolbar->setItems({bordered(L("Replace All"), [this] { clickReplaceAll(); }), UIBarButtonItem::flexibleSpace(),
                              bordered(L("Find All"), [this] { clickFindAll(); }),
                              bordered(L("Next"), [this] { clickFindNext(); }),
                              bordered(L("Prev"), [this] { clickFindPrevious(); })});
        topToolbar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    } else {
        topToolbar->setItems({bordered(L("Cancel"), [this] { clickCancel(); }), UIBarButtonItem::flexibleSpace(),
                              bordered(L("Replace All"), [this] { clickReplaceAll(); }),
                              bordered(L("Find All"), [this] { clickFindAll(); }),
                              bordered(L("Next"), [this] { clickFindNext(); }),
                              bordered(L("Prev"), [this] { clickFindPrevious(); })});
    }
    view()->addSubview(topToolbar);
    textFind = std::make_shared<UITextField>(Rect{10, 60, 300, 31});
    textFind->setPlaceholder(L("Find"));
    textFind->setDelegate(this);
    textReplace = std::make_shared<UITextField>(Rect{10, 100, 300, 31});
    textReplace->setPlaceholder(L("Replace With"));
    // As the delegate of both fields, this view gets their Return key in textFieldShouldReturn().
    textReplace->setDelegate(this);
    if (myTextInputFont)
        for (const auto& field : {textFind, textReplace}) field->setFont(*myTextInputFont);
    auto label = std::make_shared<UILabel>(Rect{10, 140, 200, 27});
    label->setText(L("Ignore Case"));
    ignoreCase = std::make_shared<UISwitch>(Rect{220, 140, 79, 27});
    // The list type is spelled out because the elements are pointers to different classes; each
    // converts to UIViewPtr, which a bare braced list could not deduce.
    for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{textFind, textReplace, label, ignoreCase}) view()->addSubview(v);
}

void FindReplaceView::clickFindNext() {
    if (!textFind->text().empty()) theEditFileView->clickDoFindNext(this);
}

void FindReplaceView::clickFindPrevious() {
    if (!textFind->text().empty()) theEditFileView->clickDoFindPrevious(this);
}

void FindReplaceView::clickFindAll() {
    if (!textFind->text().empty()) theEditFileView->clickDoFindAll(this);
}

// With "foo" and "bar" the editor is called at once; with "foo" and an empty replacement the alert
// comes first. Past the two early returns the replacement is empty and the search text is not, so
// the message always has something to name.
void FindReplaceView::clickReplaceAll() {
    if (textFind->text().empty() && textReplace->text().empty()) return;
    if (!textReplace->text().empty()) return theEditFileView->clickDoReplace(this);
    // Deleting every occurrence is asked first; "Replace" stands in the cancel position.
    std::string message = L("All occurances of \"%@\" will be deleted from the document!");
    // The two characters of the placeholder are swapped for the search text directly, so percent
    // signs typed by the user stay literal. Translations have to keep the %@.
    message.replace(message.find("%@"), 2, textFind->text());
    // The alert is kept in a member so that the callback can recognise it.
    blankReplace_ = UIAlertView::make(L("\"Replace With Text\" is Blank"), message, L("Replace"), {L("Cancel")}, this);
    blankReplace_->show();
}

void FindReplaceView::clickCancel() { theEditFileView->clickDoCancelFindReplace(this); }

// Return only puts the keyboard away; it does not start a search.
bool FindReplaceView::textFieldShouldReturn(UITextField* field) {
    field->resignFirstResponder();
    return true;
}

// Answers from other alerts are ignored. Index 0 is "Replace", because that title was passed in
// the cancel position; the other button just drops the alert and leaves the document alone.
void FindReplaceView::clickedButtonAtIndex(UIAlertView* alert, int index) {
    if (alert != blankReplace_.get()) return;
    // Released before the editor is called, so a new alert can take its place. The alert pointer
    // must not be used after this, as the member may have held the last reference.
    blankReplace_.reset();
    if (index == 0) theEditFileView->clickDoReplace(this);
}

}  // namespace tw
