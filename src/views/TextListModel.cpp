#include "views/TextListModel.h"

namespace glintmere {

TextListModel::TextListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int TextListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_texts.size());
}

QVariant TextListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    if (role == TextRole || role == Qt::DisplayRole)
        return m_texts.at(index.row());
    return {};
}

QHash<int, QByteArray> TextListModel::roleNames() const
{
    return {{TextRole, "text"}};
}

void TextListModel::setTexts(const QStringList &texts)
{
    beginResetModel();
    m_texts = texts;
    endResetModel();
    emit countChanged();
}

bool TextListModel::acceptable(const QString &text, int exceptRow) const
{
    if (text.isEmpty())
        return false;
    for (int row = 0; row < m_texts.size(); ++row) {
        if (row != exceptRow && m_texts[row].compare(text, Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

bool TextListModel::append(const QString &text)
{
    const QString entry = text.trimmed();
    if (!acceptable(entry, -1))
        return false;
    beginInsertRows({}, int(m_texts.size()), int(m_texts.size()));
    m_texts.append(entry);
    endInsertRows();
    emit countChanged();
    emit edited();
    return true;
}

bool TextListModel::replace(int row, const QString &text)
{
    const QString entry = text.trimmed();
    if (row < 0 || row >= m_texts.size() || m_texts[row] == entry || !acceptable(entry, row))
        return false;
    m_texts[row] = entry;
    emit dataChanged(index(row), index(row), {TextRole});
    emit edited();
    return true;
}

bool TextListModel::remove(int row)
{
    if (row < 0 || row >= m_texts.size())
        return false;
    beginRemoveRows({}, row, row);
    m_texts.removeAt(row);
    endRemoveRows();
    emit countChanged();
    emit edited();
    return true;
}

} // namespace glintmere
