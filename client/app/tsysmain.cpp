/*
 * Reports whether any signed-in role equals the administrator role code.
 */
#include "app/tsysmain.h"

#include "core/rights.h"

bool Tsysmain::IsAdmin() const
{
    for (const auto& r : Roles)
        if (r == qv::kAdminRole)
            return true;
    return false;
}
