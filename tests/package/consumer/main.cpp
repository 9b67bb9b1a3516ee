// SPDX-License-Identifier: LGPL-2.1-or-later
// Creates the log-on component by its ProgID, as a host of the hospital system does, and
// says whether it could.
#include <ulmaro/ComSupport.h>
#include <ulmaro/CurrentUser.h>

#include <cstdio>

int main()
{
    _clsCurrentUser* user = nullptr;
    const HRESULT hr = createCurrentUser(&user);
    if (FAILED(hr)) {
        const auto why = ulmaro::com::takeErrorInfo();
        std::printf("not created (0x%08X): %s\n", static_cast<unsigned>(hr),
                    why ? why->description.toUtf8().constData() : "");
        return 1;
    }
    VARIANT_BOOL connected = 1;
    user->get_Connected(&connected);
    std::printf("created; Connected=%d\n", connected);
    user->Release();
    return 0;
}
