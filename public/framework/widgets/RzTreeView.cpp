/*
 * A one-column, headerless QTreeWidget that stores each node's normal and selected image indexes
 * as item data in column 0, under two user roles.
 */
#include "RzTreeView.h"

#include <QHeaderView>

TRzTreeView::TRzTreeView(QWidget* aParent) : QTreeWidget(aParent) {
  setColumnCount(1);
  setHeaderHidden(true);
}

QTreeWidgetItem* TRzTreeView::AddNode(QTreeWidgetItem* aParent, const QString& aText) {
  auto* node = aParent ? new QTreeWidgetItem(aParent) : new QTreeWidgetItem(this);
  node->setText(0, aText);
  // Both start at -1, the value the getters also return when a role holds no data.
  SetImageIndex(node, -1);
  SetSelectedIndex(node, -1);
  return node;
}

int TRzTreeView::ImageIndex(const QTreeWidgetItem* aNode) {
  const QVariant v = aNode->data(0, kImageIndexRole);
  return v.isValid() ? v.toInt() : -1;
}

void TRzTreeView::SetImageIndex(QTreeWidgetItem* aNode, int aIndex) { aNode->setData(0, kImageIndexRole, aIndex); }

int TRzTreeView::SelectedIndex(const QTreeWidgetItem* aNode) {
  const QVariant v = aNode->data(0, kSelectedIndexRole);
  return v.isValid() ? v.toInt() : -1;
}

void TRzTreeView::SetSelectedIndex(QTreeWidgetItem* aNode, int aIndex) {
  aNode->setData(0, kSelectedIndexRole, aIndex);
}
