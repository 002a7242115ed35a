// The pages of the upgrade wizard: each is a frame in the main window's page
// container that knows what "next" and "previous" mean on it. Tag is the
// page's number (0 ready, 1 file list, 2 complete).
#pragma once

#include <QFrame>

class TfrmClientUpdate;

class TfraUpdateBase : public QFrame {
  Q_OBJECT
public:
  TfraUpdateBase(TfrmClientUpdate* aOwner, int aTag, QWidget* aParent = nullptr);

  int Tag() const { return FTag; }

  // The page has just become the current one.
  virtual void Activate() {}
  // The window's "下一步(&N)" / "上一步(&B)" on this page.
  virtual void GoNext() {}
  virtual void GoPrior();

protected:
  TfrmClientUpdate* FOwner;

private:
  int FTag;
};
