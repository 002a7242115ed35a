/*
 * Each node added through AddNode is checkable in column 0 and starts unchecked. The 0/1/2 index
 * the forms store is converted to and from Qt::CheckState, whose own values are Unchecked 0,
 * PartiallyChecked 1 and Checked 2.
 */
#include "RzCheckTree.h"

TRzCheckTree::TRzCheckTree(QWidget* aParent) : TRzTreeView(aParent) {}

QTreeWidgetItem* TRzCheckTree::AddNode(QTreeWidgetItem* aParent, const QString& aText) {
  QTreeWidgetItem* node = TRzTreeView::AddNode(aParent, aText);
  node->setFlags(node->flags() | Qt::ItemIsUserCheckable);
  node->setCheckState(0, Qt::Unchecked);
  return node;
}

int TRzCheckTree::CheckStateIndex(const QTreeWidgetItem* aNode) { return int(aNode->checkState(0)); }

void TRzCheckTree::SetCheckStateIndex(QTreeWidgetItem* aNode, int aIndex) {
  aNode->setCheckState(0, aIndex == 1 ? Qt::PartiallyChecked : aIndex == 2 ? Qt::Checked : Qt::Unchecked);
}
