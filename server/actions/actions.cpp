/*
 * Fills one action table with the handlers of every area by calling each area's Register function
 * in turn; the headers included here declare those functions.
 */
#include "server/actions/actions.h"

#include "server/actions/accounts.h"
#include "server/actions/batchsave.h"
#include "server/actions/billlist.h"
#include "server/actions/bills.h"
#include "server/actions/companies.h"
#include "server/actions/goods.h"
#include "server/actions/journal.h"
#include "server/actions/print.h"
#include "server/actions/reconcile.h"
#include "server/actions/site.h"
#include "server/actions/stock.h"
#include "server/actions/wxlogin.h"

namespace qvs {

void RegisterAllActions(ActionTable& table)
{
    // Each call adds its area's named actions, such as "Xgoods.batchSave" and "Xjcom.batchSave"
    // from RegisterBatchSaveActions.
    RegisterAccountActions(table);
    RegisterSiteActions(table);
    RegisterBillListActions(table);
    RegisterBillActions(table);
    RegisterGoodsActions(table);
    RegisterCompanyActions(table);
    RegisterBatchSaveActions(table);
    RegisterPrintActions(table);
    RegisterJournalActions(table);
    RegisterReconcileActions(table);
    RegisterStockActions(table);
    RegisterWxloginActions(table);
}

} // namespace qvs
