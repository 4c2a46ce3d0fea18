#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/PrintableText.h"

namespace tw::platform {

class UITabBarController;
class UIScrollView;
class UISlider;
class UITableView;
class UITextView;
class UINavigationController;
class UIViewController;
class UIWindow;

// Something a person can act on: the label they read and the path that names it.
struct SceneTarget {
    std::string label;
    std::string path;
    std::function<bool()> act;
};

// A window as a person sees it: the lines of text, and what can be tapped, typed into or
// swiped, in screen order. A layer in front (alert, sheet, popover, modal screen) hides what
// is behind it from acting.
struct Scene {
    std::vector<std::string> lines;
    std::vector<SceneTarget> targets;
    struct Field {
        std::string label;
        std::function<bool(const std::string&)> type;
    };
    std::vector<Field> fields;
    struct Row {
        std::string label;
        std::string path;
        UITableView* table;
        NSIndexPath index;
    };
    std::vector<Row> rows;
    std::vector<UITextView*> textViews;  // in screen order
    std::vector<UIScrollView*> zoomables;  // scroll views a pinch zooms, in screen order
    struct Slider {
        std::string label;
        std::string path;  // "slider N"
        UISlider* slider;
    };
    std::vector<Slider> sliders;  // in screen order
    // What hides the rest from acting ("an alert is open (...)"), and what it hides, so that a
    // failed action can say why.
    std::string front;
    std::vector<SceneTarget> behind;
    std::vector<std::string> fieldsBehind;
    std::vector<Row> rowsBehind;
    UIViewController* topScreen = nullptr;
    UINavigationController* topNav = nullptr;
    UITabBarController* tabs = nullptr;
    int toolbarCount = 0;
    int fieldCount = 0;
    int depth = 0;

    // Every line is printable: each part from outside is made printable where it is put in the
    // line (printableLine, or printableText for contents of several lines), and a control that
    // slipped through is still escaped here.
    void line(const std::string& text) {
        lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + withControlsEscaped(text));
    }
    void target(std::string label, std::string path, std::function<bool()> act) {
        targets.push_back({std::move(label), std::move(path), std::move(act)});
    }
    // A layer in front (alert, sheet, popover, modal screen) takes every action.
    void blockBelow() {
        behind.insert(behind.end(), targets.begin(), targets.end());
        for (auto& f : fields) fieldsBehind.push_back(f.label);
        rowsBehind.insert(rowsBehind.end(), rows.begin(), rows.end());
        targets.clear();
        fields.clear();
        rows.clear();
        textViews.clear();
        zoomables.clear();
        sliders.clear();
        toolbarCount = 0;
        fieldCount = 0;
        topScreen = nullptr;  // what is in front sets its own
    }
};

Scene scanWindow(UIWindow* window);
std::string renderScene(const Scene& scene);

}  // namespace tw::platform
