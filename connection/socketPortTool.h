#pragma once
// The process-wide table of the receiver's seven ports, reset before every
// connect attempt and overwritten from the receiver's port reply.

#include <QString>

#include <atomic>

class socketPortTool {
public:
    static socketPortTool *instance();

    int getVideoPort() const { return m_ports[0].load(); }
    int getRtspPort() const { return m_ports[1].load(); }
    int getHeartbeatPort() const { return m_ports[2].load(); }
    int getControlPort() const { return m_ports[3].load(); }
    int getStatePort() const { return m_ports[4].load(); }
    int getMessengerPort() const { return m_ports[5].load(); }
    int getSparePort() const { return m_ports[6].load(); }

    void setVideoPort(int port) { m_ports[0].store(port); }
    void setRtspPort(int port) { m_ports[1].store(port); }
    void setHeartbeatPort(int port) { m_ports[2].store(port); }
    void setControlPort(int port) { m_ports[3].store(port); }
    void setStatePort(int port) { m_ports[4].store(port); }
    void setMessengerPort(int port) { m_ports[5].store(port); }

    // Stores the seven defaults; called at the start of every connect attempt.
    void resetPorts();
    // Applies the receiver's answer to "getListenedPort", e.g.
    // {"hasChanged":true,"ports":{"51060":41000}}. Only when "hasChanged" is
    // true; each of the six keys present and not null overwrites its slot
    // (numbers rounded, numeric text read, true 1, anything else 0). A value
    // outside 0..65535 leaves its slot alone. The spare slot is never touched.
    void pausePortJson(const QString &reply);

private:
    socketPortTool();
    std::atomic<int> m_ports[7];
};
