#pragma once
// An address where every packet is lost without a word: a connect to it is
// neither refused nor "host unreachable", it waits as long as TCP retries
// (minutes), as a receiver that vanished from the network does.
//
// Made in the test's own network namespace (run-with gives every test one,
// as root): a veth pair whose far end holds no address and takes no frame
// meant for another, and a permanent neighbour entry for an address in the
// test range, so the kernel never asks ARP and never gives up on it.

#include <QString>

namespace fake {

// The address (192.0.2.250), made on first use; empty when it cannot be made.
QString droppingAddress();

// A receiver that vanishes from the network while it runs: from here on,
// every packet this namespace sends to address (one of the test range, on
// a link of its own) is lost without a word, until the guard goes. What
// the receiver sends still arrives, so its own closes are seen.
class PacketsToAddressLost {
public:
    explicit PacketsToAddressLost(const QString &address);
    ~PacketsToAddressLost();
    PacketsToAddressLost(const PacketsToAddressLost &) = delete;
    PacketsToAddressLost &operator=(const PacketsToAddressLost &) = delete;
    bool ok() const { return !m_device.isEmpty(); }

private:
    QString m_address;
    QString m_device;
};

} // namespace fake
