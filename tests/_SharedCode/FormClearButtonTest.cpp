/*
 * Runs one scenario over three different forms. Each case builds its form with the same starting
 * text and hands back both the screen and its text field, so the loop needs no knowledge of the
 * form's type. The loop then works through console commands on the fixture's driver and checks the
 * printed screen as well as the field itself.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FormScreenTest.h"
#include "_SharedCode/EditDataViewController.h"
#include "_SharedCode/TextPromptViewer.h"
#include "_SharedCode/UploadPictureView.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/UITextField.h"

namespace tw::test {
namespace {

class FormClearButtonTest : public FormScreenTest {};

// The one-line forms show a clear button while their field is edited: the screen text names it
// and the console's "tap Clear text" empties the field, after which the button is gone.
TEST_F(FormClearButtonTest, TheEditedFieldOfEachFormShowsAClearButtonThatEmptiesIt) {
    struct Case {
        const char* form;
        // Returns the screen to push and passes its field out through the reference.
        std::function<platform::UIViewControllerPtr(std::shared_ptr<platform::UITextField>&)> make;
    };
    const Case cases[] = {
        {"one-value editor",
         [](auto& field) {
             auto e = EditDataViewController::initWithTitle("Server", std::string("ftp.example.com"), "Address",
                                                            "EditDataView", [](EditDataViewController&) {});
             // The field is fetched before the screen is pushed, so the view has to be loaded by
             // hand first.
             e->view();
             field = e->textData();
             return e;
         }},
        {"text prompt",
         [](auto& field) {
             auto p = TextPromptViewer::initWithTitle("Rename File", "ftp.example.com", "Rename File To:", "TextPromptView",
                                                      [](TextPromptViewer&) {});
             p->view();
             field = p->filename();
             return p;
         }},
        {"picture-upload prompt",
         [](auto& field) {
             auto p = UploadPictureView::initWithNibName("UploadPictureView", [](UploadPictureView&) {});
             // Name and sizes are set before view() loads the form, which then starts with them.
             p->originalFilename = "ftp.example.com";
             p->wIn = 40;
             p->hIn = 30;
             p->view();
             field = p->filename();
             return p;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        std::shared_ptr<platform::UITextField> field;
        push(c.make(field));
        // The field must be the one being edited, as the clear button depends on that.
        ASSERT_TRUE(field && field->isFirstResponder());
        platform::CommandInterpreter console(driver);
        const std::string shown = console.run("show");
        EXPECT_NE(shown.find("{ftp.example.com} (editing) [Clear text]\n"), std::string::npos) << shown;
        const std::string cleared = console.run("tap Clear text");
        EXPECT_EQ(field->text(), "");
        // The reply to a tap shows the screen after it, so the button must already be gone there.
        EXPECT_EQ(cleared.find("[Clear text]"), std::string::npos) << cleared;
        // Typed again, it can be cleared by its path too.
        console.run("type ftp.example.org");
        // Fields are counted from one in such paths.
        console.run("tap field 1 clear");
        EXPECT_EQ(field->text(), "");
        // Lets go of this form's stack before the next case builds its own.
        nav.reset();
    }
}

}  // namespace
}  // namespace tw::test
