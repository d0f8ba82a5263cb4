// What the directory list and the file list share: rows of one fixed height, and the order in
// which names are listed.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

#include <string>
#include <vector>

namespace nebulo {

// Draws list entries as usual but makes every row exactly height pixels high, whatever the font.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    TFixedRowDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int height_;
};

// A name as a list shows it: its text (see NameText) and the bytes it stands for.
struct TListedName {
    QString text;
    std::string bytes;
};

// The listed names of names (bytes), in the order given.
std::vector<TListedName> ListedNames(const std::vector<std::string>& names);

// Sorts names the way a user reads them: by their texts, letter case ignored ("b.fit" between
// "A.fit" and "C.fit"); texts equal but for case in a fixed order, and names of the same text
// (the UTF-8 "é" and the Latin-1 byte) by their bytes, so that every listing comes out the same.
void SortNames(std::vector<TListedName>& names);

} // namespace nebulo
