// The flow view of a trade: the records of its way through the work flow
// (entry, check, approval, ...), shown from the toolbar's "流程" button.
//
// Not built yet: until it is, the view reports that it is not available.
#pragma once

#include "KyExport.h"
#include "KyGlobalVariable.h"

// Shows the flow records of the trade aSerialInfo. 0 once the view was shown,
// -1 when it could not be loaded.
KY_EXPORT int KyLoadFlowInfoView(const TTradeSerialInfo& aSerialInfo);
