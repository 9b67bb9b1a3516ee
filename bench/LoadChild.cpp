// SPDX-License-Identifier: LGPL-2.1-or-later
// A child of the load benchmark: "component" loads the component through the class
// registry and makes its first object; "widgets" loads Qt Widgets alone.
#include <ulmaro/CurrentUser.h>

#include <cstring>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (std::strcmp(argv[1], "component") == 0) {
        _clsCurrentUser* user = nullptr;
        if (FAILED(createCurrentUser(&user)))
            return 1;
        user->Release();
        return 0;
    }
    // Loaded as the dynamic linker loads the component's own dependencies.
    return dlopen("libQt6Widgets.so.6", RTLD_NOW | RTLD_LOCAL) ? 0 : 1;
}
