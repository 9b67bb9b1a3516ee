// SPDX-License-Identifier: LGPL-2.1-or-later
// ulmaro-nettime NAME: the component's helper that asks a computer for its time of day
// with Samba's libnetapi, in a process of its own, so that what Samba prints and how long
// it waits stay out of the host. It writes the status and the 48-byte record to fd 3.
#include "platform/SambaTimeOfDay.h"

#include <unistd.h>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    ulmaro::TIME_OF_DAY_INFO record{};
    const quint32 status = ulmaro::sambaRemoteTimeOfDay(argv[1], &record);
    char answer[sizeof status + sizeof record];
    std::memcpy(answer, &status, sizeof status);
    std::memcpy(answer + sizeof status, &record, sizeof record);
    return write(3, answer, sizeof answer) == ssize_t(sizeof answer) ? 0 : 1;
}
