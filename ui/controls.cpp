/*
 * Holds the list view's rows with a running selection count and a revision number, both updated
 * before a handler runs, so that handlers see the finished change.
 */
#include "ui/controls.h"

namespace ui {

int TListView::Selected() const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].Selected) return static_cast<int>(row);
  }
  return -1;
}

void TListView::Add(TListItem item) {
  if (item.Selected) ++selCount_;
  rows_.push_back(std::move(item));
  changed(rows_.size() - 1);
}

void TListView::Clear() {
  rows_.clear();
  selCount_ = 0;
  ++revision_;
}

void TListView::SetSelected(std::size_t row, bool selected) {
  // Setting a state the row already has ends here, which keeps selCount_ exact.
  if (row >= rows_.size() || rows_[row].Selected == selected) return;
  rows_[row].Selected = selected;
  selCount_ += selected ? 1 : -1;
  changed(row);
  if (OnSelectItem) OnSelectItem(row, selected);
}

void TListView::changed(std::size_t row) {
  ++revision_;
  if (OnChange) OnChange(row);
}

}  // namespace ui
