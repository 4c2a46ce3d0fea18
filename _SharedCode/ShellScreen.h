#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"

namespace tw {

// What the application shell asks of the screens it lays out, turns and tells apart. The screens
// live in the subsystems above this one, so the shell knows them only through this interface:
// a screen class adopts it next to its view controller base.
class ShellScreen {
public:
    enum class Kind {
        RemoteBrowser,   // the remote folder browser
        SavedFiles,      // a Saved Files folder
        PhotoLibrary,    // the photo library browser
        TextEditor,      // adopts TextEditorTab
        DocumentViewer,
        ImageEditor,
        WebPreview,
        WebBrowser,
    };

    virtual ~ShellScreen() = default;
    virtual Kind shellScreenKind() const = 0;

    // The phone's landscape holder gives the screen the whole screen and back.
    virtual void resized(platform::Rect frame) {}
    virtual void newOrientation(int orientation) {}

    // The tablet's split view: whether the screen scrolls by percent, and whether it wants the
    // split view's scroller (no answer: it has no opinion).
    virtual bool answersScrollToPercent() const { return false; }
    virtual std::optional<bool> usesMyScroller() const { return std::nullopt; }
    // The split view changed width: toolbars show the new resize picture.
    virtual void setupTitlebar() {}
};

// A text editor as the shell's tab bookkeeping sees it.
class TextEditorTab : public ShellScreen {
public:
    Kind shellScreenKind() const override { return Kind::TextEditor; }

    // Its right-hand tab number, then recording its edit state under that number.
    virtual void setTabIndex(int index) = 0;
    virtual void saveEditState() = 0;
    // The application is going away (resign or termination): record the edit state.
    virtual void applicationTerminating() {}

    virtual std::string textFileName() const { return {}; }
    virtual std::string editingSavedFilePath() const { return {}; }
    virtual bool dirty() const { return false; }
    virtual void saveFile() {}
    virtual void changeColorScheme() {}
};

}  // namespace tw
