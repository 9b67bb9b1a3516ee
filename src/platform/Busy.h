// SPDX-License-Identifier: LGPL-2.1-or-later
#pragma once

namespace ulmaro {

// Shows the employee that the component is busy (the wait pointer) while work blocks.
class BusyPort
{
public:
    virtual ~BusyPort() = default;
    virtual void setBusy(bool busy) = 0;
};

// Busy from its making to its end, however the work ends.
class Busy
{
public:
    explicit Busy(BusyPort& port) : m_port(port) { m_port.setBusy(true); }
    ~Busy() { m_port.setBusy(false); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    BusyPort& m_port;
};

} // namespace ulmaro
