#pragma once

#include <QString>

// Whether this station can reach the network, for the mail runs. The mail runs ask it before
// they connect; a platform that can dial a connection does so here and hangs it up again.
// On Linux the network is managed by the system: the station counts as online while any
// network interface other than the loopback is up, and it never dials.
class Connectivity {
public:
    virtual ~Connectivity() = default;
    // The station is online.
    virtual bool connected() = 0;
    // Dials the system's default connection unattended; true when the station is then online.
    virtual bool dial() = 0;
    // Hangs up a connection that dial() made.
    virtual void hangUp() = 0;
};

// The system's network state: online while an interface other than the loopback is up
// (/sys/class/net/*/operstate). Dialling is not possible here: dial() answers connected().
class SystemConnectivity final : public Connectivity {
public:
    // `sysNetFolder` is where the interfaces are listed (tests give a folder of their own).
    explicit SystemConnectivity(QString sysNetFolder = QStringLiteral("/sys/class/net"));
    bool connected() override;
    bool dial() override { return connected(); }
    void hangUp() override {}

private:
    QString m_folder;
};

// Always online; for stations whose mail server is on the local network and for tests.
class AlwaysConnected final : public Connectivity {
public:
    bool connected() override { return true; }
    bool dial() override { return true; }
    void hangUp() override {}
};
