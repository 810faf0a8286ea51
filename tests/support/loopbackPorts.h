#pragma once
// Ports on loopback addresses for the servers a test starts, so no traffic leaves the machine.
#include <string>

// A port nothing listens on at this address (127.0.0.1, 127.0.0.2...): the kernel's choice,
// given back at once for the server to take. 0 when there is none.
int freePort(const std::string& address);

// Whether something accepts a TCP connection on this address and port.
bool acceptsConnections(const std::string& address, int port);
