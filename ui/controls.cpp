#include "ui/controls.h"

namespace ui {

int TListView::SelCount() const {
  int count = 0;
  for (const TListItem& row : rows_) count += row.Selected ? 1 : 0;
  return count;
}

int TListView::Selected() const {
  for (std::size_t row = 0; row < rows_.size(); ++row) {
    if (rows_[row].Selected) return static_cast<int>(row);
  }
  return -1;
}

void TListView::Add(TListItem item) {
  rows_.push_back(std::move(item));
  changed(rows_.size() - 1);
}

void TListView::Clear() {
  rows_.clear();
  ++revision_;
}

void TListView::SetSelected(std::size_t row, bool selected) {
  if (row >= rows_.size() || rows_[row].Selected == selected) return;
  rows_[row].Selected = selected;
  changed(row);
  if (OnSelectItem) OnSelectItem(row, selected);
}

void TListView::changed(std::size_t row) {
  ++revision_;
  if (OnChange) OnChange(row);
}

}  // namespace ui
