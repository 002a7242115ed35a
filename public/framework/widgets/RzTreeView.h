// The tree view of the forms: one column of nodes, each with the image
// index of its normal and of its selected state (indexes into the form's
// image list, kept with the node whether or not an image list is attached).
#pragma once

#include "KyExport.h"

#include <QString>
#include <QTreeWidget>

class KY_EXPORT TRzTreeView : public QTreeWidget {
  Q_OBJECT
public:
  explicit TRzTreeView(QWidget* aParent = nullptr);

  // A new last node below aParent (a root node when aParent is null).
  virtual QTreeWidgetItem* AddNode(QTreeWidgetItem* aParent, const QString& aText);

  static int ImageIndex(const QTreeWidgetItem* aNode);
  static void SetImageIndex(QTreeWidgetItem* aNode, int aIndex);
  static int SelectedIndex(const QTreeWidgetItem* aNode);
  static void SetSelectedIndex(QTreeWidgetItem* aNode, int aIndex);

  static constexpr int kImageIndexRole = Qt::UserRole + 1;
  static constexpr int kSelectedIndexRole = Qt::UserRole + 2;
};
