/*
 * Profile names compare equal when their ToLowerCopy forms match.
 */
#include "core/TokenProfile.h"

#include "core/TokenProfileText.h"

bool CTokenProfile::IsNamed(const wxString& name) const
{
    return ToLowerCopy(Name) == ToLowerCopy(name);
}
