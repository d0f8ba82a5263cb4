/*
 * Gives list rows a fixed height and pairs each name's text with its raw bytes, which SortNames
 * needs as its last key.
 */
#include "platform/qt/ListRows.h"

#include "platform/qt/NameText.h"

#include <algorithm>

namespace nebulo {

QSize TFixedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), height_};
}

std::vector<TListedName> ListedNames(const std::vector<std::string>& names)
{
    std::vector<TListedName> listed;
    listed.reserve(names.size());
    for (const std::string& name : names) listed.push_back({NameText(name), name});
    return listed;
}

void SortNames(std::vector<TListedName>& names)
{
    // std::sort is not stable, so the later keys must settle ties: "a.fit" and "A.fit" compare
    // equal at the first key and are ordered by the second.
    std::sort(names.begin(), names.end(), [](const TListedName& a, const TListedName& b) {
        if (const int folded = QString::compare(a.text, b.text, Qt::CaseInsensitive); folded != 0) return folded < 0;
        if (const int exact = QString::compare(a.text, b.text, Qt::CaseSensitive); exact != 0) return exact < 0;
        return a.bytes < b.bytes;
    });
}

} // namespace nebulo
