#include "UpdateBase.h"

#include "ClientUpdate.h"

TfraUpdateBase::TfraUpdateBase(TfrmClientUpdate* aOwner, int aTag, QWidget* aParent)
    : QFrame(aParent), FOwner(aOwner), FTag(aTag) {}

// Back to the ready page, where a new run recomputes everything.
void TfraUpdateBase::GoPrior() { FOwner->ShowPage(0); }
