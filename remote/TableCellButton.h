#pragma once

#include "platform/ui/UIButton.h"

namespace tw {

// The menu button at the right edge of a file row; it remembers the row it belongs to, set
// each time the row is reused.
class TableCellButton : public platform::UIButton {
public:
    using platform::UIButton::UIButton;

    int row() const { return row_; }
    void setRow(int row) { row_ = row; }

private:
    int row_ = 0;
};

}  // namespace tw
