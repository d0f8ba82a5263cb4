// What the directory list and the file list share: rows of one fixed height, and the order in
// which names are listed.
#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

namespace nebulo {

// Draws list entries as usual but makes every row exactly height pixels high, whatever the font.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    TFixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};

// Sorts names the way a user reads them: letter case ignored ("b.fit" between "A.fit" and
// "C.fit"), names equal but for case in a fixed order, so that every listing comes out the same.
void SortNames(QStringList& names);

} // namespace nebulo
