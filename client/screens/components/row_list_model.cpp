/*
 * Serves gadget rows to QML by reflection over the row type's meta-object: role Qt::UserRole + i
 * reads property i from the gadget that the subclass returns for a row. changedRoles compares two
 * gadgets property by property, so RowList can report only the roles that differ.
 */
#include "screens/components/row_list_model.h"

#include <QMetaProperty>

namespace tavrix::client {

RowListModel::RowListModel(const QMetaObject& rowType, QObject* parent)
    : QAbstractListModel(parent), rowType_(rowType) {}

int RowListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(size());
}

QVariant RowListModel::data(const QModelIndex& index, int role) const {
  // Roles map to property indices: with a row type of three properties, roles UserRole to
  // UserRole+2 read properties 0 to 2. Any other role, or an index from another model or with a
  // parent, yields an empty QVariant.
  const int property = role - Qt::UserRole;
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
      property < 0 || property >= rowType_.propertyCount())
    return {};
  return rowType_.property(property).readOnGadget(gadgetAt(index.row()));
}

QHash<int, QByteArray> RowListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < rowType_.propertyCount(); ++i)
    names.insert(Qt::UserRole + i, rowType_.property(i).name());
  return names;
}

QList<int> RowListModel::changedRoles(const void* before, const void* after) const {
  QList<int> roles;
  for (int i = 0; i < rowType_.propertyCount(); ++i) {
    const QMetaProperty property = rowType_.property(i);
    if (property.readOnGadget(before) != property.readOnGadget(after))
      roles.append(Qt::UserRole + i);
  }
  return roles;
}

}  // namespace tavrix::client
