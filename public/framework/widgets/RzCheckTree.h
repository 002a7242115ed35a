// The check tree of the forms: a tree view whose nodes carry a check mark.
// A node's check state index is 0 unchecked, 1 partly checked (some of its
// children are), 2 checked.
#pragma once

#include "KyExport.h"
#include "RzTreeView.h"

class KY_EXPORT TRzCheckTree : public TRzTreeView {
  Q_OBJECT
public:
  explicit TRzCheckTree(QWidget* aParent = nullptr);

  QTreeWidgetItem* AddNode(QTreeWidgetItem* aParent, const QString& aText) override;

  static int CheckStateIndex(const QTreeWidgetItem* aNode);
  // Out-of-range indexes are unchecked.
  static void SetCheckStateIndex(QTreeWidgetItem* aNode, int aIndex);
};
