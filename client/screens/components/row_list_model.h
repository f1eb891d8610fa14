// The rows of a list screen as a QML list model: each row is a gadget value
// (Q_GADGET, QML_VALUE_TYPE) and each of its properties is a role of the same
// name, so a delegate declares `required property <type> <name>` per field and
// qmllint checks every binding.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <functional>
#include <utility>

namespace tavrix::client {

class RowListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ANONYMOUS

 public:
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Qt::UserRole + i: the row type's i-th property, by its name.
  QHash<int, QByteArray> roleNames() const override;

 protected:
  RowListModel(const QMetaObject& rowType, QObject* parent);
  virtual qsizetype size() const = 0;
  virtual const void* gadgetAt(qsizetype row) const = 0;
  // The roles whose values differ between two gadgets of the row type.
  QList<int> changedRoles(const void* before, const void* after) const;

 private:
  const QMetaObject& rowType_;
};

// A RowListModel holding rows of type Row. `sameRow` tells whether two values
// are the same row (its id); setRows() then updates in place when only the
// rows' values changed.
template <typename Row>
class RowList final : public RowListModel {
 public:
  using SameRow = std::function<bool(const Row&, const Row&)>;

  explicit RowList(SameRow sameRow, QObject* parent = nullptr)
      : RowListModel(Row::staticMetaObject, parent), sameRow_(std::move(sameRow)) {}

  const QList<Row>& rows() const { return rows_; }

  // The same rows in the same order: each changed row reports the roles that
  // changed (its delegate stays). Anything else: the model is reset.
  void setRows(QList<Row> rows) {
    if (rows.size() == rows_.size() && sameRows(rows)) {
      for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == rows_[i]) continue;
        const QList<int> roles = changedRoles(&rows_[i], &rows[i]);
        rows_[i] = std::move(rows[i]);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at, roles);
      }
      return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }

 protected:
  qsizetype size() const override { return rows_.size(); }
  const void* gadgetAt(qsizetype row) const override { return &rows_[row]; }

 private:
  bool sameRows(const QList<Row>& rows) const {
    for (qsizetype i = 0; i < rows.size(); ++i)
      if (!sameRow_(rows_[i], rows[i])) return false;
    return true;
  }

  SameRow sameRow_;
  QList<Row> rows_;
};

}  // namespace tavrix::client
