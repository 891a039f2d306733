#pragma once

#include <QFileSystemModel>

// The explorer's file list: the file system as Qt's model reads it, with sizes and dates
// written as the recorder's lists write them, in the language's style (whole kilobytes with
// the language's unit, the language's date), not in the system locale's. A folder's type is
// the program's text too: Qt's catalogues do not name it in every language.
class TShellListModel : public QFileSystemModel {
    Q_OBJECT

public:
    explicit TShellListModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    static constexpr int SizeColumn = 1;
    static constexpr int TypeColumn = 2;
    static constexpr int DateColumn = 3;
};
