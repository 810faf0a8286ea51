/*
 * Asks the kernel about TCP ports with short-lived sockets, each closed before its function
 * returns. A port found free is not reserved, so another process could take it before the server
 * does.
 */
#include "support/loopbackPorts.h"

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in socketAddress(const std::string& address, int port)
{
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
    return socketAddress;
}

} // namespace

int freePort(const std::string& address)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the kernel choose; getsockname then tells which port it chose.
    sockaddr_in bound = socketAddress(address, 0);
    socklen_t length = sizeof bound;
    int port = 0;
    if (bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        port = ntohs(bound.sin_port);
    close(listener);
    return port;
}

bool acceptsConnections(const std::string& address, int port)
{
    const int connection = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in peer = socketAddress(address, port);
    // This is a real connection, so the server under test sees a client that connects and leaves
    // at once.
    const bool connected =
        connect(connection, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    close(connection);
    return connected;
}
